/*
 * Turns --trace into a line writer for standard error or an append file, and prints why each
 * scanned port gave no controller.
 */
#include "cmd_link.h"

#include <ostream>
#include <vector>

#include "app/commands.h"
#include "i18n/tr.h"
#include "link/port_list.h"
#include "platform/files.h"
#include "platform/text.h"

namespace brantel::cli {

CliTrace::~CliTrace() { CloseAppendFile(file_); }

bool CliTrace::Open(const CliOptions& options, Streams& io) {
  if (!options.trace) return true;
  FrameTrace::Writer writer;
  if (options.trace_file.empty()) {
    // The writer keeps only the stream's address, so the stream must outlive every copy of the
    // writer.
    std::ostream* err = &io.err;
    writer = [err](const std::string& line) { *err << line << '\n' << std::flush; };
  } else {
    const Result<std::intptr_t> opened = OpenAppendFile(PathFromUtf8(options.trace_file));
    if (!opened) {
      io.err << Format(Tr("无法打开通信记录文件 %s: %s"), {options.trace_file, opened.status().reason})
             << "\n";
      return false;
    }
    file_ = *opened;
    // Copied so that the lambda holds the handle and not this object; the destructor closes it, so
    // no copy of the writer may be used afterwards.
    const std::intptr_t file = file_;
    writer = [file](const std::string& line) { AppendToFile(file, line + "\n"); };
  }
  // Copied before the move below, which would leave nothing to hand out through writer().
  writer_ = writer;
  trace_ = std::make_unique<FrameTrace>(std::move(writer));
  return true;
}

void PrintAttempts(const AppState& app, Streams& io) {
  if (app.link.attempts.empty()) {
    io.err << "  " << Tr("扫描列表中没有串口（系统控制台不参与扫描）；用 --port DEV 指定串口")
           << "\n";
    return;
  }
  for (const PortAttempt& attempt : app.link.attempts) {
    io.err << "  " << AttemptLine(attempt) << "\n";
  }
}

}  // namespace brantel::cli
