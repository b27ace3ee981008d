#include "driver/file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "driver/services.h"

namespace tilecast {
namespace {

// Requests smaller than this read this much: a block header read alone would
// cost a system call for 32 bytes, and its neighbours are usually asked for next.
constexpr std::size_t kReadAhead = std::size_t{16} << 10;

}  // namespace

std::unique_ptr<FileWindow> FileWindow::Open(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  // Only a regular file has a length to read; an empty file counts as missing.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileWindow>(new FileWindow(file_name, fd, static_cast<std::uint64_t>(info.st_size)));
}

FileWindow::~FileWindow() { ::close(fd_); }

ByteView FileWindow::Read(std::uint64_t offset, std::size_t count) {
  // An offset past the end holds nothing.
  if (offset >= size_) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  const bool inside = offset >= buffer_start_ && offset - buffer_start_ <= buffer_length_ &&
                      buffer_length_ - (offset - buffer_start_) >= count;
  if (!inside) Fill(offset, count);
  return ByteView(buffer_.data() + (offset - buffer_start_), count);
}

void FileWindow::Fill(std::uint64_t offset, std::size_t count) {
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAhead), size_ - offset));
  // The buffer grows to the largest request and is reused after that.
  if (buffer_.size() < length) {
    buffer_length_ = 0;
    buffer_ = Bytes(length);
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_, buffer_.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // The file ended early (it was cut short while being read) or cannot be read.
    if (got <= 0) {
      buffer_length_ = 0;
      FatalError("Cannot read %s\n", name_.c_str());
    }
    done += static_cast<std::size_t>(got);
  }
  buffer_start_ = offset;
  buffer_length_ = length;
}

}  // namespace tilecast
