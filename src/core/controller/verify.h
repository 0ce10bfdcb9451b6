// Comparing what was written with what the controller reads back: every
// setting the reply record carries for the page's type, control by control,
// by the values the page shows.
#ifndef BRANTEL_CONTROLLER_VERIFY_H_
#define BRANTEL_CONTROLLER_VERIFY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/param_block.h"
#include "pages/page_definition.h"

namespace brantel {

struct SettingDifference {
  int id = 0;
  std::string name;     // stable control name
  std::string written;  // as the page shows the written block
  std::string read;     // as the page shows the controller's values
  std::string unit;
};

struct VerifyResult {
  std::uint8_t read_type = 0;                  // the type code of the reply record
  bool type_matches = true;                    // the record is of the page's type (and battery)
  int compared = 0;                            // settings compared
  std::vector<SettingDifference> differences;  // in page order
  bool ok() const { return type_matches && differences.empty(); }
};

// Compares the block written for `def` with the controller's read reply.
// A reply of another type compares nothing and fails.
VerifyResult CompareWithReply(const PageDef& def, const ParamBlock& written,
                              const FrameBuffer& reply);

// One line per difference: "name (id): 写入 W，读回 R" with units.
std::string DifferenceLine(const SettingDifference& difference);

// How the read-back after a write came out.
enum class VerifyOutcome {
  kPassed,      // every setting the reply carries reads back as written
  kNoReadBack,  // the controller did not answer the read-back
  kWrongType,   // the reply is of another type (or battery) than the page
  kDifferent,   // settings differ
};
VerifyOutcome OutcomeOf(bool read_back, const VerifyResult& verify);

// The text of an outcome, the same in the window and on the command line:
// "写入后校验通过：N 项设置一致", why nothing could be compared, or a heading
// with the differing settings one per line below it.
std::string VerifyOutcomeText(VerifyOutcome outcome, const VerifyResult& verify);

}  // namespace brantel

#endif  // BRANTEL_CONTROLLER_VERIFY_H_
