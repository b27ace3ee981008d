// Every call this program makes to its operating system, in one small
// interface: process set-up, large memory blocks, memory figures, reading
// files and writing files that replace others whole. platform_posix.cpp holds
// it for Linux and other POSIX systems, platform_win32.cpp for Windows; the
// rest of the program is portable C++. File names are UTF-8 on every system.
//
// Calls that can fail return an ErrorNumber: 0 for success, otherwise the
// system's own error number (errno, or GetLastError on Windows), which
// ErrorText puts into the system's words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tilecast::platform {

using ErrorNumber = int;

// The system's description of an error number ("No such file or directory").
std::string ErrorText(ErrorNumber error);

// True when the error says that a file of the name does not exist (or a folder on its way).
bool IsMissingFile(ErrorNumber error);

// A stream that takes whatever is written to it and keeps nothing (the
// console under -q); nullptr when the system cannot give one. Closed with fclose.
std::FILE* OpenNullStream();

// A stream to write and read back, on a file of its own in the system's
// temporary folder that is removed when the stream is closed; nullptr when
// the system cannot give one. Safe to call from several threads at once.
std::FILE* OpenScratchStream();

// Called once at the start of the program: a file-size limit must make a
// write fail (so that the run reports it and cleans up), not kill the process,
// whatever signal disposition the program was started with; and a request to
// end the program (TERM, INT, HUP and a closed pipe on POSIX; Ctrl+C, Ctrl+Break
// and a closed console on Windows) ends the run as Publication says. Worker
// threads hold those requests back (on POSIX) from their first output file on,
// so that the main thread takes them. The limit on open files is raised to
// its ceiling, for the staged files kept open.
// On Windows the console streams are set to binary mode (a line ends in "\n"
// alone, as everywhere) and the console shows UTF-8.
void PrepareProcess();

#ifdef _WIN32
// The command line as Windows hands it over (UTF-16), in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

// A block of at least `bytes` bytes mapped directly and aligned for huge
// pages, or nullptr. Released with the same size.
void* AllocateLargeBlock(std::size_t bytes) noexcept;
void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept;

// The machine's memory, physical and swap; UINT64_MAX when unknown.
std::uint64_t MachineMemory();
// What remains under the process's address-space limit; UINT64_MAX without one.
std::uint64_t AddressSpaceLeft();

// The processors this process may run on (those it is pinned to, where it is); at least 1.
unsigned UsableProcessors();

// What tells one file from another whatever name it goes by: the device and
// the inode (on Windows, the volume and the file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `name` stands for (following links when
// `follow_links`, else of the name's own entry); nothing when there is none.
bool IdentityOf(const std::string& name, bool follow_links, FileIdentity& identity);

// The name `name` stands for with every link on its way followed and every
// "." and ".." taken away, in the system's own form; false when it stands
// for nothing.
bool RealName(const std::string& name, std::string& real);

// How many names (hard links) the file `name` stands for has, links followed;
// 0 when there is no such file.
std::uint32_t NameCountOf(const std::string& name);

// False only when `name` needs no lookup: its folder held no file of that
// name when this run first read the folder's names (once per run), and the
// run has made none there since. True whenever it cannot tell.
bool MayHoldFile(const std::string& name);

// A file opened for reading. Opening never waits: a FIFO or a device with
// nothing behind it cannot stall the run; the caller tests IsRegular.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  ErrorNumber Open(const std::string& name);
  bool IsRegular() const { return regular_; }
  bool IsFolder() const { return folder_; }
  std::uint64_t Size() const { return size_; }
  // Reads up to `count` bytes; `got` is 0 at the end of the file.
  ErrorNumber Read(std::uint8_t* out, std::size_t count, std::size_t& got);
  // The same from `offset` on, leaving the file's position alone.
  ErrorNumber ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count, std::size_t& got);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
  std::uint64_t position_ = 0;  // of Read: ReadFile at an offset would move the system's own
#else
  int fd_ = -1;
#endif
  bool regular_ = false;
  bool folder_ = false;
  std::uint64_t size_ = 0;
};

// One step that gives files names or takes them away (making a hidden file,
// publishing a group, putting it back), held for as long as it lives. A run
// asked to end (TERM, INT, HUP, a closed pipe; Ctrl+C or a closed console on
// Windows) lets the steps in flight finish, begins no new one, then removes
// every hidden file left and ends. Steps nest; a step begun once the run is
// ending is not Allowed, and its caller gives up.
class Publication {
 public:
  // What a step that is not Allowed gives back: EINTR; on Windows ERROR_OPERATION_ABORTED.
  static ErrorNumber EndingError() noexcept;

  Publication() noexcept;
  ~Publication();
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  bool Allowed() const noexcept { return allowed_; }

 private:
  bool allowed_ = false;
};

// A new file that takes the place of `final_name` only when published.
//
// The life of one output file; each arrow is one call, and no other is allowed:
//
//   kNone ----Create----> kWriting ----Stage----> kStaged ----Publish----> kPublished
//                            |  \                   |                      |      |
//                            |   Publish (alone)  Abandon               Settle  Restore
//                            |     v                 v                      v      v
//                         Abandon->kNone           kNone                  kNone  kNone
//
// kWriting: the bytes go to a file without a name (Linux: opened with
//   O_TMPFILE; elsewhere, or where the file system has none, a hidden name
//   beside the final one; Windows: a hidden name, marked for removal).
// kStaged: complete, waiting for the rest of its group. It stays open and
//   unnamed (marked for removal on Windows) while open files are to be had
//   (a share of the process's limit); past that it is closed under a hidden name.
// kPublished: under its final name. The file it replaced is kept aside under a
//   hidden name (a second name where the file system allows hard links, else
//   moved there; on Windows ReplaceFileW's backup, else moved there), so that
//   Restore can put it back; Settle removes it.
// A run killed outright (kill -9) leaves no file from kWriting or kStaged when
// it is unnamed; a group being published may leave its kept files.
class ReplacementFile {
 public:
  enum class State { kNone, kWriting, kStaged, kPublished };

  ReplacementFile() = default;
  ~ReplacementFile() { Abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // kNone -> kWriting. Refuses (EACCES) to replace a file that the user could
  // not write in place, and (EISDIR) a folder. The new file has its final mode
  // from the start: that of the file it replaces (without setuid, setgid or
  // sticky bits), or 0666 less the umask. On Windows a read-only file, a
  // folder, a device name and a file that another program holds open are
  // refused, and the new file takes the replaced one's attributes.
  ErrorNumber Create(const std::string& final_name);
  // In kWriting: sets aside `bytes` of disk space without changing the file's length.
  ErrorNumber Reserve(std::uint64_t bytes);
  // In kWriting: stores all `count` bytes at `position`, or fails (a full disk, a file-size limit).
  ErrorNumber WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t count);
  ErrorNumber Truncate(std::uint64_t size);
  // kWriting -> kStaged. A file that will replace another is flushed to the
  // disk first (fsync, FlushFileBuffers): after a crash the name holds the old
  // file or the whole new one.
  ErrorNumber Stage();
  // kStaged -> kPublished: in place of the final name, the replaced file kept
  // aside. On failure the final name is as it was and the file stays kStaged.
  // kWriting -> kNone: a file published alone (Stage, Publish and Settle).
  ErrorNumber Publish();
  // kPublished -> kNone: the replaced file back under the final name, or the
  // new file removed when it replaced none. On failure the kept file stays
  // under the name KeptName gave before the call.
  ErrorNumber Restore();
  // kPublished -> kNone: the replaced file removed.
  void Settle() noexcept;
  // kWriting or kStaged -> kNone: the new file removed; kPublished -> kNone as Settle.
  void Abandon() noexcept;

  State CurrentState() const { return state_; }
  // From kWriting on (Windows: from kPublished on), the identity the new file
  // has under its final name, read from the open file rather than looked up
  // by name; false when the system gave none.
  bool Identity(FileIdentity& identity) const;
  // The replaced file's hidden name in kPublished ("" when it replaced none);
  // after a Publish that failed, that of a replaced file that could not be moved back.
  const std::string& KeptName() const { return kept_name_; }

 private:
  ErrorNumber PublishStaged();
  ErrorNumber KeepAside();
  ErrorNumber KeepAsideNewcomer();
  ErrorNumber PlaceNew();
  ErrorNumber Placed();
  ErrorNumber GiveHiddenName();
  ErrorNumber CloseFile();
  void DropKept() noexcept;

  State state_ = State::kNone;
  std::string final_name_;
  std::string hidden_name_;  // the new file's name while it has one
  std::string kept_name_;    // the replaced file's name in kPublished
  bool replaces_ = false;    // a file of the final name existed when the new one was made
  bool moved_aside_ = false;  // the replaced file was moved to kept_name_, not linked there
  bool holds_open_share_ = false;  // counted among the staged files kept open
  bool identified_ = false;  // identity_ holds the new file's
  FileIdentity identity_;
#ifdef _WIN32
  ErrorNumber ReplaceKeepingAside(const std::wstring& from, const std::wstring& to);

  void* handle_ = nullptr;
  unsigned long attributes_ = 0;  // the final file's
#else
  ErrorNumber CreateNamed(const std::string& folder, unsigned mode, bool exact_mode);
  ErrorNumber LinkFd(const std::string& name);

  int fd_ = -1;
#endif
};

// One entry of a folder: a folder (not a link to one) or anything else.
struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

// The entries of `folder` ("" for the current folder; a trailing separator
// allowed), without "." and "..", in no particular order.
ErrorNumber ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Makes the folder and each missing one on its way; 0 when it is a folder
// already, an error when a file of that name stands in the way.
ErrorNumber MakeFolders(const std::string& folder);

// How many processes share this process's console window: 1 when the window
// is its own (Windows opened it for a program started from Explorer); 0 where
// there is no console window to share (every system but Windows).
unsigned ConsoleProcessCount();

}  // namespace tilecast::platform
