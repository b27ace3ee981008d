#include "driver/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "driver/services.h"

namespace tilecast {
namespace {

// The folder part of a name, with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Below this size a file is written without reserving its space: the forced
// flush that the reservation avoids costs little for it.
constexpr std::uint64_t kReserveFrom = std::uint64_t{1} << 20;

// A window no larger than the file needs, so that small files cost no large allocation.
std::size_t WindowFor(std::uint64_t size_hint) {
  if (size_hint == 0) return OutputSink::kDefaultWindow;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size_hint, 4096, OutputSink::kDefaultWindow));
}

// Creates a file of a new name in `folder`, with the mode a plain create
// gives (0666 less the umask); -1 when none can be created.
int CreateTemporary(const std::string& folder, std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tilecast-%016llx", static_cast<unsigned long long>(random()));
    name = folder + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Only a name already taken is worth another try.
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

}  // namespace

std::unique_ptr<OutputFile> CreateOutputFile(OutputFolder* folder, const std::string& final_name,
                                             std::uint64_t size_hint) {
  if (folder != nullptr) return folder->Create(final_name, size_hint);
  return std::make_unique<AtomicFileSink>(final_name, size_hint);
}

AtomicFileSink::AtomicFileSink(std::string final_name, std::uint64_t size_hint)
    : OutputFile(WindowFor(size_hint)), final_name_(std::move(final_name)) {
  fd_ = CreateTemporary(FolderOf(final_name_), temp_name_);
  if (fd_ < 0) FatalError("Cannot write %s\n", final_name_.c_str());
  // Blocks written into reserved space are not left for delayed allocation,
  // which ext4 would otherwise force out when the file replaces another.
  // Without the reservation (no room, or no support) the file is written all the same.
  if (size_hint >= kReserveFrom && size_hint <= static_cast<std::uint64_t>(INT64_MAX))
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
  // A replaced file keeps its mode, as it would if it were rewritten in place.
  struct stat existing {};
  if (::stat(final_name_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::fchmod(fd_, existing.st_mode & 07777) != 0)
    Fail();
  const int closed = ::close(fd_);
  fd_ = -1;
  // A close that fails may mean lost data; the old file must then stay.
  if (closed != 0) Fail();
  if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0) Fail();
  temp_name_.clear();
}

}  // namespace tilecast
