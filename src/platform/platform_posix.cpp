// The platform interface on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sched.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/path_rules.h"
#include "platform/platform.h"
#include "platform/publication.h"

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

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// Ends the run for a request to end it: no new step that names files begins,
// the ones in flight finish, the hidden files are removed, then the process
// ends as the signal would have ended it. Async-signal-safe: atomics,
// nanosleep, unlink and the signal calls alone, and no allocation.
void EndRun(int signal_number) noexcept {
  publication::MarkEnding();
  const struct timespec pause {0, 1000000};  // a millisecond
  while (publication::StepsInFlight() != 0) ::nanosleep(&pause, nullptr);
  for (const std::string& name : publication::HiddenNamesOnceEnded()) ::unlink(name.c_str());
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

extern "C" void OnEndingSignal(int signal_number) {
  // A step of this very thread is let finish: waiting for it here would never end.
  if (publication::InStep()) {
    publication::Defer(signal_number);
    return;
  }
  EndRun(signal_number);
}

bool ending_signals_handled = false;  // set once, before any thread starts
pthread_t main_thread;

// A thread other than the main one holds the ending signals back, from its
// first output file on, so that the main thread (which waits for it) takes them.
void HoldBackEndingSignalsOnWorker() {
  thread_local bool held = false;
  if (held || !ending_signals_handled || ::pthread_equal(::pthread_self(), main_thread)) return;
  held = true;
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

// Raises the limit on open files to its ceiling: staged files stay open.
void RaiseOpenFileLimit() {
  struct rlimit open_files {};
  if (::getrlimit(RLIMIT_NOFILE, &open_files) != 0 || open_files.rlim_cur == open_files.rlim_max) return;
  open_files.rlim_cur = open_files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &open_files);
}

// How many staged files may stay open: half the limit on open files, the
// rest left to inputs, files being written and the system's own.
long OpenFileShare() {
  struct rlimit open_files {};
  if (::getrlimit(RLIMIT_NOFILE, &open_files) != 0) return 0;
  const rlim_t limit = open_files.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : open_files.rlim_cur;
  return static_cast<long>(std::min<rlim_t>(limit, rlim_t{1} << 20) / 2);
}

publication::OpenShare& StagedOpen() {
  static publication::OpenShare share(OpenFileShare());
  return share;
}

// The names in each output folder, read once per run: a name that is not
// there needs no lookup of its own, which would take the folder's lock. A name
// made since by another program shows up where it matters (the link that
// would give the name fails with EEXIST, and named files are looked up).
class FolderNames {
 public:
  // False only when the folder held no such name when it was read, and this run made none.
  bool MayExist(const std::string& folder, const std::string& name) {
    const std::lock_guard lock(mutex_);
    auto listing = listings_.find(folder);
    if (listing == listings_.end()) listing = listings_.emplace(folder, Read(folder)).first;
    return !listing->second.complete || listing->second.names.count(name) != 0;
  }
  void Made(const std::string& folder, const std::string& name) {
    const std::lock_guard lock(mutex_);
    const auto listing = listings_.find(folder);
    if (listing != listings_.end()) listing->second.names.insert(name);
  }

 private:
  // A folder of more names than this is not kept in memory: each name is looked up.
  static constexpr std::size_t kMostNames = std::size_t{1} << 16;
  struct Listing {
    bool complete = false;
    std::unordered_set<std::string> names;
  };
  // True for a folder whose names the system compares without case (ext4's casefold).
  static bool ComparesWithoutCase(DIR* dir) {
#if defined(__linux__) && defined(FS_CASEFOLD_FL)
    int flags = 0;
    return ::ioctl(::dirfd(dir), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
#else
    static_cast<void>(dir);
    return false;
#endif
  }
  static Listing Read(const std::string& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return listing;
    // A name missing from such a folder's list may be there under another case: each is looked up.
    if (ComparesWithoutCase(dir)) {
      ::closedir(dir);
      return listing;
    }
    listing.complete = true;
    while (const struct dirent* entry = ::readdir(dir)) {
      // Memory bounded by kMostNames entries.
      if (listing.names.size() == kMostNames) {
        listing.complete = false;
        listing.names.clear();
        break;
      }
      listing.names.insert(entry->d_name);
    }
    ::closedir(dir);
    return listing;
  }
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

FolderNames& Folders() {
  static FolderNames folders;
  return folders;
}

std::string BaseName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// True when the name may hold a file: a lookup is needed.
bool MayExist(const std::string& name) { return Folders().MayExist(FolderOf(name), BaseName(name)); }

// The errors of a file system that gives a file no second name.
bool RefusesHardLinks(ErrorNumber error) {
  return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

// The calls that change names and flush files, each a place where a test can make it fail.
ErrorNumber Link(const char* from, const char* to, int flags) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kLink, to); injected != 0) return injected;
  return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags) == 0 ? 0 : errno;
}
ErrorNumber Rename(const std::string& from, const std::string& to) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kRename, to.c_str()); injected != 0) return injected;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
ErrorNumber Flush(int fd) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kFsync); injected != 0) return injected;
  return ::fsync(fd) == 0 ? 0 : errno;
}

#ifdef O_TMPFILE
// The name through which an unnamed file can be given a name.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The descriptor number through which this thread gives its unnamed files
// names, now standing for `fd`; -1 when none can be had. /proc makes an entry
// of its own for each number it is asked about: the thousand open files of a
// frame set would need a thousand, where one number reused needs one.
int NamingSlot(int fd) {
  thread_local int slot = -1;
  if (slot < 0) {
    slot = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return slot;
  }
  return ::dup3(fd, slot, O_CLOEXEC) == slot ? slot : -1;
}

// Whether unnamed files can be given names through /proc, asked once.
bool ProcNamesWork(int fd) {
  static const bool work = ::access(ProcName(fd).c_str(), F_OK) == 0;
  return work;
}
#endif

}  // namespace

std::string ErrorText(ErrorNumber error) { return std::strerror(error); }

ErrorNumber FaultError(const std::string& name) noexcept {
  if (name == "EPERM") return EPERM;
  if (name == "EXDEV") return EXDEV;
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EACCES") return EACCES;
  return EIO;
}

namespace {

FileIdentity IdentityIn(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The identity of an open file: no name to look up, no folder lock to take.
bool IdentityOfOpen(int fd, FileIdentity& identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  identity = IdentityIn(info);
  return true;
}

}  // namespace

bool IdentityOf(const std::string& name, bool follow_links, FileIdentity& identity) {
  struct stat info {};
  const int result = follow_links ? ::stat(name.c_str(), &info) : ::lstat(name.c_str(), &info);
  if (result != 0) return false;
  identity = IdentityIn(info);
  return true;
}

bool MayHoldFile(const std::string& name) { return MayExist(name); }

bool RealName(const std::string& name, std::string& real) {
  char* const resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return false;
  real = resolved;
  std::free(resolved);
  return true;
}

std::uint32_t NameCountOf(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return 0;
  return static_cast<std::uint32_t>(info.st_nlink);
}

bool IsMissingFile(ErrorNumber error) { return error == ENOENT || error == ENOTDIR; }

std::FILE* OpenNullStream() {
  if (std::FILE* device = std::fopen("/dev/null", "w")) return device;
#ifdef __GLIBC__
  // Where there is no /dev/null (an empty root, a bare container), a stream that drops what it is given.
  cookie_io_functions_t discard{};
  discard.write = [](void*, const char*, std::size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
  return ::fopencookie(nullptr, "w", discard);
#else
  return nullptr;
#endif
}

std::FILE* OpenScratchStream() { return std::tmpfile(); }

void PrepareProcess() {
  // With SIGXFSZ ignored a write past RLIMIT_FSIZE fails with EFBIG instead of
  // killing the process, which would leave its temporary file behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  RaiseOpenFileLimit();
  static_cast<void>(StagedOpen());
  // A signal that ends the run takes the hidden files with it; one the run was
  // started to ignore (nohup) stays ignored.
  { const Publication made_now; }  // its state made now, never inside the handler
  main_thread = ::pthread_self();
  ending_signals_handled = true;
  for (const int signal_number : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction end {};
    end.sa_handler = OnEndingSignal;
    sigfillset(&end.sa_mask);  // one handler at a time
    ::sigaction(signal_number, &end, nullptr);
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

unsigned UsableProcessors() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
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

void publication::EndDeferred(int signal_number) noexcept { EndRun(signal_number); }
ErrorNumber Publication::EndingError() noexcept { return EINTR; }
ErrorNumber publication::PutBack(const std::string& kept, const std::string& final_name) noexcept {
  return Rename(kept, final_name);
}
ErrorNumber publication::RemoveName(const std::string& name) noexcept {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

ErrorNumber ReplacementFile::Create(const std::string& final_name) {
  Abandon();
  HoldBackEndingSignalsOnWorker();
  const Publication step;
  if (!step.Allowed()) return EINTR;  // the run is ending
  final_name_ = final_name;
  identified_ = false;
  unsigned mode = 0666;  // a new file: the umask applies
  bool exact_mode = false;
  replaces_ = false;
  // lstat: the mode is the name's own. A symlink is replaced, never written
  // through, so its target's mode (setuid bits included) does not carry over.
  struct stat existing {};
  if (!MayExist(final_name)) {
    // Nothing of the name when the folder was read: no lookup.
  } else if (::lstat(final_name.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    replaces_ = true;
    if (S_ISREG(existing.st_mode)) {
      if (const ErrorNumber refused = MayWriteInPlace(final_name, existing); refused != 0) return refused;
      mode = existing.st_mode & 0777;  // setuid, setgid and sticky bits are never carried over
      exact_mode = true;
    }
  } else if (errno != ENOENT) {
    return errno;
  }

  const std::string folder = FolderOf(final_name);
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kCreate, final_name.c_str()); injected != 0)
    return injected;
#ifdef O_TMPFILE
  // Any refusal (a file system or kernel without O_TMPFILE, no /proc to link
  // it through) falls back to a named file; a real fault shows up there again.
  const int fd = UnnamedFilesRefused()
                     ? -1
                     : ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (ProcNamesWork(fd) && (!exact_mode || ::fchmod(fd, mode) == 0)) {
      fd_ = fd;
      state_ = State::kWriting;
      identified_ = IdentityOfOpen(fd_, identity_);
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
    publication::AddHidden(name);  // before the file exists: a signal may come at any point after
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      const ErrorNumber error = errno;
      publication::RemoveHidden(name);
      if (error == EEXIST) continue;  // only a name already taken is worth another try
      return error;
    }
    fd_ = fd;
    hidden_name_ = std::move(name);
    state_ = State::kWriting;
    identified_ = IdentityOfOpen(fd_, identity_);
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

ErrorNumber ReplacementFile::LinkFd(const std::string& name) {
#ifdef O_TMPFILE
  const int slot = NamingSlot(fd_);
  return Link(ProcName(slot < 0 ? fd_ : slot).c_str(), name.c_str(), AT_SYMLINK_FOLLOW);
#else
  (void)name;
  return EINVAL;
#endif
}

ErrorNumber ReplacementFile::CloseFile() {
  if (holds_open_share_) StagedOpen().Give();
  holds_open_share_ = false;
  if (fd_ < 0) return 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  // A close that fails may mean lost data: the file must not take the name.
  return closed == 0 ? 0 : errno;
}

// An unnamed file gets a hidden name beside the final one.
ErrorNumber ReplacementFile::GiveHiddenName() {
  const std::string folder = FolderOf(final_name_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(folder);
    publication::AddHidden(name);
    const ErrorNumber error = LinkFd(name);
    if (error == 0) {
      hidden_name_ = std::move(name);
      return 0;
    }
    publication::RemoveHidden(name);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

ErrorNumber ReplacementFile::Stage() {
  // A file that will replace another is on the disk before the old one goes.
  if (replaces_)
    if (const ErrorNumber error = Flush(fd_); error != 0) return error;
  if (hidden_name_.empty() && StagedOpen().Take()) {
    holds_open_share_ = true;
    state_ = State::kStaged;
    return 0;
  }
  if (hidden_name_.empty()) {
    const Publication step;
    if (!step.Allowed()) return EINTR;
    if (const ErrorNumber error = GiveHiddenName(); error != 0) return error;
  }
  if (const ErrorNumber error = CloseFile(); error != 0) return error;
  state_ = State::kStaged;
  return 0;
}

// The file of the final name, if there is one, gets a hidden name of its own:
// a second name where the file system allows, else it is moved there.
ErrorNumber ReplacementFile::KeepAside() {
  struct stat existing {};
  if (!MayExist(final_name_) || ::lstat(final_name_.c_str(), &existing) != 0) return 0;
  const std::string folder = FolderOf(final_name_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(folder);
    publication::AddHidden(name);
    ErrorNumber error = HardLinksRefused() ? EPERM : Link(final_name_.c_str(), name.c_str(), 0);
    if (RefusesHardLinks(error)) {
      error = Rename(final_name_, name);
      moved_aside_ = error == 0;
    }
    if (error == 0) {
      kept_name_ = std::move(name);
      return 0;
    }
    publication::RemoveHidden(name);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// A file of the final name that the folder did not hold when it was read.
ErrorNumber ReplacementFile::KeepAsideNewcomer() {
  Folders().Made(FolderOf(final_name_), BaseName(final_name_));  // looked up from now on
  return KeepAside();
}

// The new file under the final name, over the kept one's if it stays there.
ErrorNumber ReplacementFile::PlaceNew() {
  const bool name_free = kept_name_.empty() || moved_aside_;
  if (hidden_name_.empty() && name_free) {
    const ErrorNumber error = LinkFd(final_name_);
    if (error != EEXIST || !kept_name_.empty()) return error;
    // A file of the name that came since the folder was read is kept aside first, as any other.
    if (const ErrorNumber kept = KeepAsideNewcomer(); kept != 0) return kept;
    if (moved_aside_) return LinkFd(final_name_);
  } else if (kept_name_.empty()) {
    // A rename would replace a file that came since the folder was read without keeping it.
    struct stat existing {};
    if (::lstat(final_name_.c_str(), &existing) == 0)
      if (const ErrorNumber kept = KeepAsideNewcomer(); kept != 0) return kept;
  }
  if (hidden_name_.empty())
    if (const ErrorNumber error = GiveHiddenName(); error != 0) return error;
  if (const ErrorNumber error = Rename(hidden_name_, final_name_); error != 0) return error;
  publication::RemoveHidden(hidden_name_);
  hidden_name_.clear();
  return 0;
}

// The new file in place: the folder's names know it, and its handle goes. A
// close that fails may mean lost data: the file must not stay.
ErrorNumber ReplacementFile::Placed() {
  Folders().Made(FolderOf(final_name_), BaseName(final_name_));
  return CloseFile();
}

void ReplacementFile::Abandon() noexcept {
  if (state_ == State::kPublished) return Settle();
  if (state_ == State::kNone) return;
  static_cast<void>(CloseFile());
  const Publication step;
  if (!hidden_name_.empty() && step.Allowed()) {
    ::unlink(hidden_name_.c_str());
    publication::RemoveHidden(hidden_name_);
  }
  hidden_name_.clear();
  state_ = State::kNone;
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
