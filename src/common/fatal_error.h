// The fatal-error path: the report that ends a run (or one input of it),
// and the output steps whose failure waits for the input to be read.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/printf_format.h"

namespace tilecast {

// The run cannot go on. Carries the finished report text; main prints it.
//
// A report has a message, its first line (or lines), and may have a detail:
// one more line that says why, printed right after the message, such as the
// system's reason for a file that cannot be read or written. Callers that
// match a report by its message see the same what() with or without a detail.
class FatalErrorReport : public std::runtime_error {
 public:
  explicit FatalErrorReport(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  // "" or a line ending in a line break.
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

// The detail line of a fatal report (a line break is added when it has none).
struct ErrorDetail {
  ErrorDetail() = default;
  explicit ErrorDetail(std::string line);
  std::string text;
  int system_error = 0;  // the system's error number behind the line, 0 when it is the program's own
};

// The system's reason for an error number, as a detail line.
ErrorDetail SystemErrorDetail(int error_number);

// Ends the run with a printf-style message (which ends in its own line break).
[[noreturn]] void FatalError(const char* format, ...) TILECAST_PRINTF_FORMAT(1, 2);
// The same, with a detail line printed after the message.
[[noreturn]] void FatalError(const ErrorDetail& detail, const char* format, ...) TILECAST_PRINTF_FORMAT(2, 3);

// Output steps whose failure is held back: a conversion that reads its input
// while it writes keeps reading after a failed write, so that an error in the
// input, which the whole-picture conversion would have met first, is the one
// reported. Steps after a failure are skipped.
class DeferredOutput {
 public:
  template <class Step>
  void Run(Step&& step) {
    if (error_) return;
    try {
      step();
    } catch (const FatalErrorReport& error) {
      error_ = error;
    }
  }
  bool Failed() const { return error_.has_value(); }
  void ThrowIfFailed() const {
    if (error_) throw *error_;
  }

 private:
  std::optional<FatalErrorReport> error_;
};

// The text a printf-style format and its arguments make.
std::string FormatText(const char* format, std::va_list args);
std::string Printed(const char* format, ...) TILECAST_PRINTF_FORMAT(1, 2);

// Prints the report of a fatal error as the user sees it: an empty line, the
// marker line, the message, the detail line if any, and one more line break.
void PrintFatalReport(std::FILE* console, const FatalErrorReport& error);

}  // namespace tilecast
