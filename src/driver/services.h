// The services every stage stands on: the fatal-error path, whole-file
// loading, picture buffers, and forming output names.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/state.h"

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
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, with a detail line printed after the message.
[[noreturn]] void FatalError(const ErrorDetail& detail, const char* format, ...) __attribute__((format(printf, 2, 3)));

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

// Prints the report of a fatal error as the user sees it: an empty line, the
// marker line, the message, the detail line if any, and one more line break.
void PrintFatalReport(std::FILE* console, const FatalErrorReport& error);

// The whole file, or nothing when it cannot be opened, is not a regular file
// (a folder, a FIFO, a device), is empty, cannot be given memory or cannot be
// read whole. Prints nothing; on failure `reason`, when given, receives a
// detail line saying why (the system's words where the system refused).
std::optional<Bytes> LoadFileData(const std::string& file_name, ErrorDetail* reason = nullptr);

// Ends the run, before anything is written, when a run would write more
// pixels in all than state.max_pixels allows (0: no limit).
void CheckOutputPixels(const ConversionState& state, std::uint64_t pixels);

// A picture whose every pixel holds the low 8 bits of transcol.
// Ends the run with "Not enough memory\n" when the picture cannot be had.
ImageBuffer NewImageBuffer(const ConversionState& state, std::int64_t width, std::int64_t height);

// Like NewImageBuffer, for decoders that set every pixel themselves.
// Both leave room behind the pixels for one more byte a row (see WritePNG).
ImageBuffer NewUnfilledImageBuffer(std::int64_t width, std::int64_t height);

// A console that keeps nothing: for a second pass over data whose notices the
// first pass has already printed.
std::FILE* DiscardingConsole();

// Cuts the extension off a file name in place: at the last dot after the last
// forward slash, unless that dot is the name's first character.
void StripExtension(std::string& name);

// Forms an output name in state.output_name from a printf-style format; ends
// the run with "File name too long\n" when it would not fit the name buffer.
void FormOutputName(ConversionState& state, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tilecast
