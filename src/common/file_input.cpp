#include "common/file_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/memory_limit.h"
#include "common/ordered_work.h"

namespace tilecast {
namespace {

// Opens `file` and tests that it is one an input can be read from: why not
// when it cannot be opened, is not a regular file or is empty.
std::optional<ErrorDetail> OpenInput(platform::InputFile& file, const std::string& file_name) {
  if (const platform::ErrorNumber error = file.Open(file_name); error != 0) return SystemErrorDetail(error);
  // Only a regular file has a length to read; a FIFO or a device could stall the run.
  if (file.IsFolder()) return ErrorDetail("It is a folder");
  if (!file.IsRegular()) return ErrorDetail("It is not a regular file");
  // An empty file counts as missing.
  if (file.Size() == 0) return ErrorDetail("The file is empty");
  return std::nullopt;
}

// Nothing, with the reason in `reason` when it is given.
template <class Result>
Result Refuse(ErrorDetail* reason, ErrorDetail why) {
  if (reason != nullptr) *reason = std::move(why);
  return Result();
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

}  // namespace

std::optional<Bytes> LoadFileData(const std::string& file_name, ErrorDetail* reason) {
  using Loaded = std::optional<Bytes>;
  platform::InputFile file;
  if (std::optional<ErrorDetail> why = OpenInput(file, file_name)) return Refuse<Loaded>(reason, *why);
  // A file that cannot be held in memory cannot be loaded.
  if (file.Size() > SIZE_MAX || !MemoryCanHold(file.Size()))
    return Refuse<Loaded>(reason, ErrorDetail("Not enough memory to load it"));
  Bytes data;
  try {
    data.resize(static_cast<std::size_t>(file.Size()));
  } catch (const std::bad_alloc&) {
    return Refuse<Loaded>(reason, ErrorDetail("Not enough memory to load it"));
  }
  if (std::optional<ErrorDetail> failed = ReadWhole(file, data.data(), data.size())) return Refuse<Loaded>(reason, *failed);
  return data;
}

bool IsMissingFile(const ErrorDetail& reason) { return platform::IsMissingFile(reason.system_error); }

bool LiesInFolder(const std::string& file, const std::string& folder) {
  std::string real_file, real_folder;
  // Either stands for nothing: opening the file says why.
  if (!platform::RealName(file, real_file) || !platform::RealName(folder.empty() ? "." : folder, real_folder))
    return true;
  if (real_file.size() <= real_folder.size() || real_file.compare(0, real_folder.size(), real_folder) != 0)
    return false;
  // "/games/gfx" holds "/games/gfx/a.pcx", not "/games/gfx2/a.pcx"; the top of a drive ends in its separator.
  const char next = real_file[real_folder.size()], last = real_folder.back();
  return next == '/' || next == '\\' || last == '/' || last == '\\';
}

std::unique_ptr<FileWindow> FileWindow::Open(const std::string& file_name, ErrorDetail* reason) {
  std::unique_ptr<FileWindow> window(new FileWindow(file_name));
  if (std::optional<ErrorDetail> why = OpenInput(window->file_, file_name))
    return Refuse<std::unique_ptr<FileWindow>>(reason, *why);
  return window;
}

ByteView FileWindow::Read(std::uint64_t offset, std::size_t count) {
  count = InFile(offset, count);
  if (count == 0) return {};
  if (!Holds(offset, count)) Fill(offset, count);
  return ByteView(buffer_.data() + (offset - buffer_start_), count);
}

ByteView FileWindow::ReadAside(std::uint64_t offset, std::size_t count) {
  count = InFile(offset, count);
  if (count == 0) return {};
  if (Holds(offset, count)) return ByteView(buffer_.data() + (offset - buffer_start_), count);
  // The buffer grows to the largest such request (a header, a palette) and is reused.
  if (aside_.size() < count) aside_ = Bytes(count);
  ReadExactly(offset, aside_.data(), count);
  return ByteView(aside_.data(), count);
}

void FileWindow::ReadInto(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  if (offset >= buffer_start_ && offset - buffer_start_ < buffer_length_) {
    const std::size_t held = std::min(count, buffer_length_ - static_cast<std::size_t>(offset - buffer_start_));
    std::memcpy(out, buffer_.data() + (offset - buffer_start_), held);
    offset += held;
    out += held;
    count -= held;
  }
  // A large read is shared among the work pool's threads a piece each: most
  // of its cost is the first touch of new memory, which they make side by side.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const std::size_t pieces = (count + kPiece - 1) / kPiece;
  // Bytes below the size that the file no longer holds end the run, as Read does.
  InOrderOnPool<std::size_t>(
      pieces,
      [&](std::size_t n, std::size_t& got) {
        got = std::min(kPiece, count - n * kPiece);
        ReadFromFile(offset + n * kPiece, out + n * kPiece, got);
      },
      [&](std::size_t, const std::size_t& got) { bytes_read_ += got; });
}

std::size_t FileWindow::InFile(std::uint64_t offset, std::size_t count) const {
  // An offset past the end holds nothing.
  if (offset >= Size()) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, Size() - offset));
}

bool FileWindow::Holds(std::uint64_t offset, std::size_t count) const {
  return offset >= buffer_start_ && offset - buffer_start_ <= buffer_length_ &&
         buffer_length_ - (offset - buffer_start_) >= count;
}

void FileWindow::ReadExactly(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  ReadFromFile(offset, out, count);
  bytes_read_ += count;
}

void FileWindow::ReadFromFile(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    std::size_t got = 0;
    const platform::ErrorNumber error = file_.ReadAt(offset + done, out + done, count - done, got);
    if (error != 0) FatalError(SystemErrorDetail(error), "File not found %s\n", name_.c_str());
    // The file was cut short while it was read.
    if (got == 0)
      FatalError(ErrorDetail("The file ended before its length was read"), "File not found %s\n", name_.c_str());
    done += got;
  }
}

void FileWindow::Fill(std::uint64_t offset, std::size_t count) {
  const std::uint64_t left = Size() - offset;
  // The window, where memory allows it; the request alone where it does not.
  const std::size_t window = MemoryCanHold(FileWindow::kWindow) ? std::max(count, FileWindow::kWindow) : count;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(window, left));
  // The bytes from `offset` on that the window holds already move to its front.
  const std::size_t kept = offset >= buffer_start_ && offset - buffer_start_ < buffer_length_
                               ? buffer_length_ - static_cast<std::size_t>(offset - buffer_start_)
                               : 0;
  if (buffer_.size() < length) {
    // The buffer grows to the largest request and is reused after that.
    Bytes larger(length);
    if (kept > 0) std::copy_n(buffer_.data() + (buffer_length_ - kept), kept, larger.data());
    buffer_ = std::move(larger);
  } else if (kept > 0) {
    std::memmove(buffer_.data(), buffer_.data() + (buffer_length_ - kept), kept);
  }
  buffer_start_ = offset;
  buffer_length_ = 0;
  ReadExactly(offset + kept, buffer_.data() + kept, length - kept);
  buffer_length_ = length;
}

}  // namespace tilecast
