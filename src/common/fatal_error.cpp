/*
 * Turns printf-style arguments into text, throws it as a FatalErrorReport and prints such reports.
 * Both FatalError overloads build their message through FormatText. PrintFatalReport writes
 * message and detail back to back, so the message must end its own line.
 */
#include "common/fatal_error.h"

#include <cstdarg>

#include "platform/platform.h"

namespace tilecast {

std::string FormatText(const char* format, std::va_list args) {
  std::va_list measure;
  // Measuring uses up its argument list, so it gets a copy and args stays fresh for the writing
  // pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  // Leaves room for the terminator: "abc" is written into 4 bytes, then cut back to 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string Printed(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  return text;
}

ErrorDetail::ErrorDetail(std::string line) : text(std::move(line)) {
  // Empty text stays empty, so a report without a detail prints no extra line for it.
  if (!text.empty() && text.back() != '\n') text += '\n';
}

ErrorDetail SystemErrorDetail(int error_number) {
  ErrorDetail detail(platform::ErrorText(error_number));
  detail.system_error = error_number;
  return detail;
}

void FatalError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = FormatText(format, args);
  va_end(args);
  throw FatalErrorReport(message);
}

void FatalError(const ErrorDetail& detail, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = FormatText(format, args);
  va_end(args);
  throw FatalErrorReport(message, detail.text);
}

void PrintFatalReport(std::FILE* console, const FatalErrorReport& error) {
  std::fputs("\n************ ERROR ************\n", console);
  std::fputs(error.what(), console);
  std::fputs(error.detail().c_str(), console);
  std::fputs("\n", console);
  std::fflush(console);
}

}  // namespace tilecast
