// An input file read in blocks into one reused buffer, never mapped: a file
// cut short while it is read gives "Cannot read %s\n", not a signal.
#pragma once

#include <memory>
#include <string>

#include "common/byte_source.h"

namespace tilecast {

class FileWindow final : public ByteSource {
 public:
  // Nothing when the file cannot be opened, is not a regular file or is empty. Prints nothing.
  static std::unique_ptr<FileWindow> Open(const std::string& file_name);
  ~FileWindow() override;
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  std::uint64_t Size() const override { return size_; }
  ByteView Read(std::uint64_t offset, std::size_t count) override;

 private:
  FileWindow(std::string name, int fd, std::uint64_t size) : name_(std::move(name)), fd_(fd), size_(size) {}
  void Fill(std::uint64_t offset, std::size_t count);

  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // the length when the file was opened
  Bytes buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;   // bytes of buffer_ that hold the file
};

}  // namespace tilecast
