// An input file read in pieces into one reused buffer, never mapped: a file
// cut short while it is read gives an error report, not a signal.
#pragma once

#include <memory>
#include <string>

#include "common/byte_source.h"
#include "driver/services.h"
#include "platform/platform.h"

namespace tilecast {

class FileWindow final : public ByteSource {
 public:
  // Nothing, with the reason in `reason`, when the file cannot be opened, is
  // not a regular file or is empty (the reasons LoadFileData gives). Prints nothing.
  static std::unique_ptr<FileWindow> Open(const std::string& file_name, ErrorDetail* reason = nullptr);

  std::uint64_t Size() const override { return file_.Size(); }
  // "File not found %s\n" with the reason when bytes below the size cannot be read.
  ByteView Read(std::uint64_t offset, std::size_t count) override;

 private:
  explicit FileWindow(std::string name) : name_(std::move(name)) {}
  void Fill(std::uint64_t offset, std::size_t count);

  std::string name_;
  platform::InputFile file_;
  Bytes buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;   // bytes of buffer_ that hold the file
};

}  // namespace tilecast
