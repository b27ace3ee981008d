// Collects what a stage prints on its console, for tests of notices and progress lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace tilecast::testing {

#ifdef _WIN32
// Windows has no memory stream: the console goes to a scratch file, and is
// read back from there.
class ConsoleCapture {
 public:
  ConsoleCapture() : file_(platform::OpenScratchStream()) {}
  ~ConsoleCapture() { std::fclose(file_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::FILE* file() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string text(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
    std::rewind(file_);
    text.resize(std::fread(text.data(), 1, text.size(), file_));
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* file_;
};
#else
class ConsoleCapture {
 public:
  ConsoleCapture() : file_(::open_memstream(&buffer_, &size_)) {}
  ~ConsoleCapture() {
    std::fclose(file_);
    std::free(buffer_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::FILE* file() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};
#endif

}  // namespace tilecast::testing
