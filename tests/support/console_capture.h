// Collects what a stage prints on its console, for tests of notices and progress lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tilecast::testing {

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

}  // namespace tilecast::testing
