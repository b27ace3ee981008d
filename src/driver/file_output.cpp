#include "driver/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "driver/services.h"

namespace tilecast {
namespace {

// The folder part of a name, with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The mode a plain create would leave: an existing file keeps its own, a new one gets 0666 less the umask.
mode_t ModeForOutput(const std::string& final_name) {
  struct stat existing {};
  if (::stat(final_name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFileSink::AtomicFileSink(std::string final_name, std::uint64_t size_hint) : final_name_(std::move(final_name)) {
  temp_name_ = FolderOf(final_name_) + ".tilecast-XXXXXX";
  fd_ = ::mkostemp(temp_name_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_name_.clear();
    FatalError("Cannot write %s\n", final_name_.c_str());
  }
  // Blocks written into reserved space are not left for delayed allocation,
  // which ext4 would otherwise force out when the file replaces another.
  // Without the reservation (no room, or no support) the file is written all the same.
  if (size_hint > 0 && size_hint <= static_cast<std::uint64_t>(INT64_MAX))
    reserved_ = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size_hint)) == 0;
}

AtomicFileSink::~AtomicFileSink() { Discard(); }

void AtomicFileSink::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  temp_name_.clear();
}

void AtomicFileSink::Fail() {
  Discard();
  FatalError("Cannot write %s\n", final_name_.c_str());
}

void AtomicFileSink::WriteAt(std::uint64_t position, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(position));
    if (put < 0 && errno == EINTR) continue;
    // A full disk or a file-size limit: the output cannot be completed.
    if (put <= 0) Fail();
    position += static_cast<std::uint64_t>(put);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

void AtomicFileSink::Commit() {
  // Give back the reserved space the file did not use.
  const std::uint64_t size = Size();
  if (reserved_ && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail();
  if (::fchmod(fd_, ModeForOutput(final_name_)) != 0) Fail();
  const int closed = ::close(fd_);
  fd_ = -1;
  // A close that fails may mean lost data; the old file must then stay.
  if (closed != 0) Fail();
  if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0) Fail();
  temp_name_.clear();
}

}  // namespace tilecast
