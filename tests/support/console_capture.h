// Collects what a stage prints on its console, for tests of notices and progress lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tilecast::testing {

#ifdef _WIN32
// Windows has no memory stream: the console goes to a file in the temporary
// folder (not msvcrt's tmpfile, which writes to the root of the drive), which
// the C runtime removes when it is closed (mode "D"), and is read back from there.
class ConsoleCapture {
 public:
  ConsoleCapture() : file_(OpenTemporary()) {}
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
  static std::FILE* OpenTemporary() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"tc", 0, name) == 0) return nullptr;
    return ::_wfopen(name, L"w+bD");
  }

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
