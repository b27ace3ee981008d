// The platform interface on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace tilecast::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Address space the process already uses, from /proc/self/statm (in pages).
std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int fields = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  if (fields != 1) return 0;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size > 0 ? page_size : 4096);
}

// The folder part of a name, with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A hidden name in `folder` that is not likely to be taken.
std::string HiddenName(const std::string& folder) {
  // One generator a thread: -j makes files from several at once.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tilecast-%016llx", static_cast<unsigned long long>(random()));
  return folder + suffix;
}

bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int filled = ::getgroups(count, groups.data());
  return filled > 0 && std::find(groups.begin(), groups.begin() + filled, group) != groups.begin() + filled;
}

// Whether the user could open the existing regular file `name` for writing in
// place; 0 or the error that open would give. Replacing a file needs only the
// folder's permission, so without this test a read-only file, or another
// user's, would be replaced silently.
//
// An ordinary user is answered by faccessat with the effective ids, which
// applies the mode bits, the ownership and any access lists as the open would.
// The superuser passes every such test, so for it the write bit of its own
// class decides (the owner's when it owns the file, else the group's when it is
// in the file's group, else the others'), as for anyone else: a file marked
// read-only, or writable by its owner only, is not replaced. Replacing it would
// undo what its mode says and give it a new owner besides.
ErrorNumber MayWriteInPlace(const std::string& name, const struct stat& existing) {
  if (::geteuid() != 0) return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  mode_t write_bit = S_IWOTH;
  if (existing.st_uid == ::geteuid())
    write_bit = S_IWUSR;
  else if (InGroup(existing.st_gid))
    write_bit = S_IWGRP;
  return (existing.st_mode & write_bit) != 0 ? 0 : EACCES;
}

// The hidden names of files being written, so that a signal that ends the
// run can remove them. Slots are taken and given back by the program and only
// read by the handler: each holds a name of its own or nothing.
class HiddenNames {
 public:
  static constexpr std::size_t kSlots = 4096;  // more than the files of one input and a sheet

  void Add(const std::string& name) noexcept {
    char* copy = ::strdup(name.c_str());
    if (copy == nullptr) return;  // without memory the name is only cleaned up by the run itself
    for (std::atomic<char*>& slot : slots_) {
      char* empty = nullptr;
      if (slot.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);
  }

  void Remove(const std::string& name) noexcept {
    for (std::atomic<char*>& slot : slots_) {
      char* held = slot.load();
      if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr)) {
        std::free(held);
        return;
      }
    }
  }

  // Async-signal-safe: loads and unlink alone.
  void UnlinkAll() noexcept {
    for (std::atomic<char*>& slot : slots_)
      if (char* held = slot.load(); held != nullptr) ::unlink(held);
  }

 private:
  std::atomic<char*> slots_[kSlots] = {};
};

HiddenNames& Hidden() {
  static HiddenNames names;
  return names;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// Removes the hidden files, then ends the process as the signal would have.
extern "C" void RemoveHiddenFilesAndEnd(int signal_number) {
  Hidden().UnlinkAll();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

#ifdef O_TMPFILE
// The name through which an unnamed file can be given a name.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

}  // namespace

std::string ErrorText(ErrorNumber error) { return std::strerror(error); }

bool IdentityOf(const std::string& name, bool follow_links, FileIdentity& identity) {
  struct stat info {};
  const int result = follow_links ? ::stat(name.c_str(), &info) : ::lstat(name.c_str(), &info);
  if (result != 0) return false;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool IsMissingFile(ErrorNumber error) { return error == ENOENT || error == ENOTDIR; }

std::FILE* OpenNullStream() { return std::fopen("/dev/null", "w"); }

std::FILE* OpenScratchStream() { return std::tmpfile(); }

void PrepareProcess() {
  // With SIGXFSZ ignored a write past RLIMIT_FSIZE fails with EFBIG instead of
  // killing the process, which would leave its temporary file behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  // A signal that ends the run takes the hidden files with it; one the run was
  // started to ignore (nohup) stays ignored.
  static_cast<void>(Hidden());  // made now, never inside the handler
  for (const int signal_number : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction remove {};
    remove.sa_handler = RemoveHiddenFilesAndEnd;
    sigfillset(&remove.sa_mask);  // one handler at a time
    ::sigaction(signal_number, &remove, nullptr);
  }
}

void* AllocateLargeBlock(std::size_t bytes) noexcept {
  // Rounding must not wrap around.
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t length = RoundToHugePages(bytes);
  // Huge pages need a block aligned to their size: map one page more and trim both ends.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* base = static_cast<std::uint8_t*>(mapped);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(base) % kHugePage;
  const std::size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
  if (head != 0) ::munmap(base, head);
  ::munmap(base + head + length, kHugePage - head);
  std::uint8_t* block = base + head;
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint: without huge pages the block works as well
  return block;
}

void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept { ::munmap(block, RoundToHugePages(bytes)); }

std::uint64_t MachineMemory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * unit;
}

std::uint64_t AddressSpaceLeft() {
  struct rlimit address_space {};
  if (::getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t cap = address_space.rlim_cur;
  const std::uint64_t used = AddressSpaceInUse();
  return cap > used ? cap - used : 0;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

ErrorNumber InputFile::Open(const std::string& name) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return errno;
  regular_ = S_ISREG(info.st_mode);
  folder_ = S_ISDIR(info.st_mode);
  size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return 0;
}

ErrorNumber InputFile::Read(std::uint8_t* out, std::size_t count, std::size_t& got) {
  for (;;) {
    const ssize_t read = ::read(fd_, out, count);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return errno;
    got = static_cast<std::size_t>(read);
    return 0;
  }
}
ErrorNumber InputFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count, std::size_t& got) {
  for (;;) {
    const ssize_t read = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return errno;
    got = static_cast<std::size_t>(read);
    return 0;
  }
}

ErrorNumber ReplacementFile::Create(const std::string& final_name) {
  Abandon();
  final_name_ = final_name;
  unsigned mode = 0666;  // a new file: the umask applies
  bool exact_mode = false;
  // lstat: the mode is the name's own. A symlink is replaced, never written
  // through, so its target's mode (setuid bits included) does not carry over.
  struct stat existing {};
  if (::lstat(final_name.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (S_ISREG(existing.st_mode)) {
      if (const ErrorNumber refused = MayWriteInPlace(final_name, existing); refused != 0) return refused;
      mode = existing.st_mode & 0777;  // setuid, setgid and sticky bits are never carried over
      exact_mode = true;
    }
  } else if (errno != ENOENT) {
    return errno;
  }

  const std::string folder = FolderOf(final_name);
#ifdef O_TMPFILE
  // Any refusal (a file system or kernel without O_TMPFILE, no /proc to link
  // it through) falls back to a named file; a real fault shows up there again.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (::access(ProcName(fd).c_str(), F_OK) == 0 && (!exact_mode || ::fchmod(fd, mode) == 0)) {
      fd_ = fd;
      unnamed_ = true;
      return 0;
    }
    ::close(fd);
  }
#endif
  return CreateNamed(folder, mode, exact_mode);
}

ErrorNumber ReplacementFile::CreateNamed(const std::string& folder, unsigned mode, bool exact_mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(folder);
    Hidden().Add(name);  // before the file exists: a signal may come at any point after
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      const ErrorNumber error = errno;
      Hidden().Remove(name);
      if (error == EEXIST) continue;  // only a name already taken is worth another try
      return error;
    }
    fd_ = fd;
    temp_name_ = std::move(name);
    unnamed_ = false;
    // open applied the umask; a replaced file's mode is restored before any byte is written.
    if (exact_mode && ::fchmod(fd_, mode) != 0) {
      const ErrorNumber error = errno;
      Abandon();
      return error;
    }
    return 0;
  }
  return EEXIST;
}

ErrorNumber ReplacementFile::Reserve(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

ErrorNumber ReplacementFile::WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd_, data, count, static_cast<off_t>(position));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;  // nothing stored and no reason given
    position += static_cast<std::uint64_t>(put);
    data += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

ErrorNumber ReplacementFile::Truncate(std::uint64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

ErrorNumber ReplacementFile::LinkUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  const std::string proc_name = ProcName(fd_);
  // No file of the final name: the file is linked straight to it.
  if (::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, final_name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (closed == 0) return 0;
    // A close that fails may mean lost data: the file must not stay.
    const ErrorNumber error = errno;
    ::unlink(final_name_.c_str());
    return error;
  }
  if (errno != EEXIST) return errno;
  // linkat cannot replace a file: link to a hidden name, then rename over the final one.
  return LinkHidden(folder);
#else
  (void)folder;
  return EINVAL;
#endif
}

ErrorNumber ReplacementFile::LinkHidden(const std::string& folder) {
#ifdef O_TMPFILE
  const std::string proc_name = ProcName(fd_);
  for (int attempt = 0; attempt < 100 && temp_name_.empty(); ++attempt) {
    std::string name = HiddenName(folder);
    Hidden().Add(name);
    if (::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_name_ = std::move(name);
      continue;
    }
    const ErrorNumber error = errno;
    Hidden().Remove(name);
    if (error != EEXIST) return error;
  }
  if (temp_name_.empty()) return EEXIST;
  unnamed_ = false;
  return 0;
#else
  (void)folder;
  return EINVAL;
#endif
}

ErrorNumber ReplacementFile::Publish() {
  if (staged_) return PublishStaged();
  if (unnamed_) {
    if (const ErrorNumber error = LinkUnnamed(FolderOf(final_name_)); error != 0) return error;
    if (fd_ < 0) return 0;  // linked straight to the final name
  }
  // A file that replaces another is on the disk before the old one goes: after
  // a crash the name holds the old file or the whole new one, never an empty one.
  struct stat existing {};
  if (::lstat(final_name_.c_str(), &existing) == 0 && ::fsync(fd_) != 0) return errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  // A close that fails may mean lost data; the old file must then stay.
  if (closed != 0) return errno;
  if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0) return errno;
  Hidden().Remove(temp_name_);
  temp_name_.clear();
  return 0;
}

ErrorNumber ReplacementFile::Stage() {
  if (unnamed_) {
    if (const ErrorNumber error = LinkHidden(FolderOf(final_name_)); error != 0) return error;
  }
  // As in Publish: a file that will replace another is on the disk first.
  struct stat existing {};
  if (::lstat(final_name_.c_str(), &existing) == 0 && ::fsync(fd_) != 0) return errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  // A close that fails may mean lost data: the file must not take the name.
  if (closed != 0) return errno;
  staged_ = true;
  return 0;
}

ErrorNumber ReplacementFile::PublishStaged() {
  struct stat existing {};
  replaced_ = ::lstat(final_name_.c_str(), &existing) == 0;
  // The file about to be replaced gets a second, hidden name to come back from.
  for (int attempt = 0; replaced_ && attempt < 100 && kept_name_.empty(); ++attempt) {
    std::string name = HiddenName(FolderOf(final_name_));
    Hidden().Add(name);
    if (::linkat(AT_FDCWD, final_name_.c_str(), AT_FDCWD, name.c_str(), 0) == 0) {
      kept_name_ = std::move(name);
      continue;
    }
    const ErrorNumber error = errno;
    Hidden().Remove(name);
    if (error != EEXIST) break;  // no hard links here: the file is replaced without a way back
  }
  if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0) {
    const ErrorNumber error = errno;
    Settle();
    return error;
  }
  Hidden().Remove(temp_name_);
  temp_name_.clear();
  staged_ = false;
  published_ = true;
  return 0;
}

ErrorNumber ReplacementFile::Restore() {
  if (!published_) return 0;
  published_ = false;
  if (!kept_name_.empty()) {
    if (::rename(kept_name_.c_str(), final_name_.c_str()) != 0) return errno;
    Hidden().Remove(kept_name_);
    kept_name_.clear();
    return 0;
  }
  // The replaced file had no second name: it cannot come back.
  if (replaced_) return EXDEV;
  return ::unlink(final_name_.c_str()) == 0 ? 0 : errno;
}

void ReplacementFile::Settle() noexcept {
  if (!kept_name_.empty()) {
    ::unlink(kept_name_.c_str());
    Hidden().Remove(kept_name_);
  }
  kept_name_.clear();
  published_ = false;
}

void ReplacementFile::Abandon() noexcept {
  Settle();
  staged_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) {
    ::unlink(temp_name_.c_str());
    Hidden().Remove(temp_name_);
  }
  temp_name_.clear();
  unnamed_ = false;
}

namespace {

// The folder's name as the system takes it: "." for the current folder.
std::string FolderToOpen(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

bool IsFolderEntry(DIR* folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  // File systems that leave the type out: asked of the entry itself, links not followed.
  struct stat status {};
  return ::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ErrorNumber ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* const listing = ::opendir(FolderToOpen(folder).c_str());
  if (listing == nullptr) return errno;
  for (;;) {
    errno = 0;
    const dirent* const entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(FolderEntry{name, IsFolderEntry(listing, *entry)});
  }
  const ErrorNumber error = errno;
  ::closedir(listing);
  return error;
}

ErrorNumber MakeFolders(const std::string& folder) {
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty()) return 0;  // the current folder
  if (::mkdir(name.c_str(), 0777) == 0) return 0;
  ErrorNumber error = errno;
  if (error == ENOENT) {
    // The folder it stands in is missing: that one first. Each call has a
    // shorter name, so the calls end.
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0) return error;
    if (const ErrorNumber parent = MakeFolders(name.substr(0, slash)); parent != 0) return parent;
    if (::mkdir(name.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  struct stat status {};
  if (error == EEXIST && ::stat(name.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? 0 : EEXIST;
  return error;
}

unsigned ConsoleProcessCount() { return 0; }

}  // namespace tilecast::platform
