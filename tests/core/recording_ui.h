// A command UI for core tests: it keeps everything a command shows, in order.
#ifndef BRANTEL_TESTS_CORE_RECORDING_UI_H_
#define BRANTEL_TESTS_CORE_RECORDING_UI_H_

#include <string>
#include <vector>

#include "app/commands.h"

namespace brantel::test {

// Appends the text of each Show call to a list for that kind of message, so a test can run a
// command and compare whole lists afterwards. Order is kept within a list, not between lists.
// ShowProgress joins its arguments: 3 and "/dev/a" become "3 /dev/a".
class RecordingUi : public CommandUi {
 public:
  void ShowOutcome(const std::string& text) override { outcomes.push_back(text); }
  void ShowPageError(const std::string& text) override { page_errors.push_back(text); }
  void ShowReason(const std::string& text) override { reasons.push_back(text); }
  void ShowReport(const std::string& text) override { reports.push_back(text); }
  void ShowProgress(int port_number, const std::string& device) override {
    progress.push_back(std::to_string(port_number) + " " + device);
  }
  void ShowNote(const std::string& text) override { notes.push_back(text); }
  std::vector<std::string> outcomes, page_errors, reports, progress, reasons, notes;
};

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_CORE_RECORDING_UI_H_
