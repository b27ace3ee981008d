#include "common/file_input.h"

#include <algorithm>
#include <new>

#include "common/memory_limit.h"

namespace tilecast {
namespace {

// Requests smaller than this read this much: a block header read alone would
// cost a system call for 32 bytes, and its neighbours are usually asked for next.
constexpr std::size_t kReadAhead = std::size_t{16} << 10;

std::unique_ptr<FileWindow> Refuse(ErrorDetail* reason, ErrorDetail why) {
  if (reason != nullptr) *reason = std::move(why);
  return nullptr;
}

// Reads exactly `count` bytes; the reason when that fails.
std::optional<ErrorDetail> ReadWhole(platform::InputFile& file, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    std::size_t got = 0;
    if (const platform::ErrorNumber error = file.Read(out, count, got); error != 0) return SystemErrorDetail(error);
    if (got == 0) return ErrorDetail("The file ended before its length was read");
    out += got;
    count -= got;
  }
  return std::nullopt;
}

// The same file or nothing, with the reason in `reason` when it is given.
std::optional<Bytes> RefuseLoad(ErrorDetail* reason, ErrorDetail why) {
  if (reason != nullptr) *reason = std::move(why);
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> LoadFileData(const std::string& file_name, ErrorDetail* reason) {
  platform::InputFile file;
  if (const platform::ErrorNumber error = file.Open(file_name); error != 0)
    return RefuseLoad(reason, SystemErrorDetail(error));
  // Only a regular file has a length to read; a FIFO or a device could stall the run.
  if (file.IsFolder()) return RefuseLoad(reason, ErrorDetail("It is a folder"));
  if (!file.IsRegular()) return RefuseLoad(reason, ErrorDetail("It is not a regular file"));
  // An empty file counts as missing.
  if (file.Size() == 0) return RefuseLoad(reason, ErrorDetail("The file is empty"));
  // A file that cannot be held in memory cannot be loaded.
  if (file.Size() > SIZE_MAX || !MemoryCanHold(file.Size()))
    return RefuseLoad(reason, ErrorDetail("Not enough memory to load it"));
  Bytes data;
  try {
    data.resize(static_cast<std::size_t>(file.Size()));
  } catch (const std::bad_alloc&) {
    return RefuseLoad(reason, ErrorDetail("Not enough memory to load it"));
  }
  if (std::optional<ErrorDetail> failed = ReadWhole(file, data.data(), data.size())) return RefuseLoad(reason, *failed);
  return data;
}

bool IsMissingFile(const ErrorDetail& reason) { return platform::IsMissingFile(reason.system_error); }

std::unique_ptr<FileWindow> FileWindow::Open(const std::string& file_name, ErrorDetail* reason) {
  std::unique_ptr<FileWindow> window(new FileWindow(file_name));
  if (const platform::ErrorNumber error = window->file_.Open(file_name); error != 0)
    return Refuse(reason, SystemErrorDetail(error));
  // Only a regular file has a length to read; a FIFO or a device could stall the run.
  if (window->file_.IsFolder()) return Refuse(reason, ErrorDetail("It is a folder"));
  if (!window->file_.IsRegular()) return Refuse(reason, ErrorDetail("It is not a regular file"));
  // An empty file counts as missing.
  if (window->file_.Size() == 0) return Refuse(reason, ErrorDetail("The file is empty"));
  return window;
}

ByteView FileWindow::Read(std::uint64_t offset, std::size_t count) {
  // An offset past the end holds nothing.
  if (offset >= Size()) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, Size() - offset));
  const bool inside = offset >= buffer_start_ && offset - buffer_start_ <= buffer_length_ &&
                      buffer_length_ - (offset - buffer_start_) >= count;
  if (!inside) Fill(offset, count);
  return ByteView(buffer_.data() + (offset - buffer_start_), count);
}

void FileWindow::Fill(std::uint64_t offset, std::size_t count) {
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAhead), Size() - offset));
  // The buffer grows to the largest request and is reused after that.
  if (buffer_.size() < length) {
    buffer_length_ = 0;
    buffer_ = Bytes(length);
  }
  buffer_length_ = 0;
  for (std::size_t done = 0; done < length;) {
    std::size_t got = 0;
    const platform::ErrorNumber error = file_.ReadAt(offset + done, buffer_.data() + done, length - done, got);
    if (error != 0) FatalError(SystemErrorDetail(error), "File not found %s\n", name_.c_str());
    // The file was cut short while it was read.
    if (got == 0)
      FatalError(ErrorDetail("The file ended before its length was read"), "File not found %s\n", name_.c_str());
    done += got;
  }
  buffer_start_ = offset;
  buffer_length_ = length;
}

}  // namespace tilecast
