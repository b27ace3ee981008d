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
// and a closed console on Windows) removes the hidden files of every
// ReplacementFile not yet published before the process ends.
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

// A new file that takes the place of `final_name` only when Publish is
// called. Where the system allows, it has no name until then, so that a run
// killed on the way leaves nothing behind; elsewhere it has a hidden name
// beside the final one, removed by Abandon (and on Windows by the system
// itself when the process ends before Publish, however it ends).
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { Abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Refuses (EACCES) to replace a file that the user could not write in
  // place, and (EISDIR) a folder. The new file has its final mode from the
  // start: that of the file it replaces (without setuid, setgid or sticky
  // bits), or 0666 less the umask. On Windows a read-only file, a folder, a
  // device name and a file that another program holds open are refused, and
  // the new file takes the replaced one's attributes.
  ErrorNumber Create(const std::string& final_name);
  // Sets aside `bytes` of disk space without changing the file's length.
  ErrorNumber Reserve(std::uint64_t bytes);
  // Stores all `count` bytes at `position`, or fails (a full disk, a file-size limit).
  ErrorNumber WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t count);
  ErrorNumber Truncate(std::uint64_t size);
  // Closes the file and puts it in place of the final name; a file that
  // replaces another is flushed to the disk first (fsync, FlushFileBuffers).
  ErrorNumber Publish();

  // For files published together: Stage closes the finished file under a
  // hidden name (flushed first when a file of the final name exists), so that
  // many can wait without holding a handle each. Publish then keeps the file
  // it replaces under another hidden name, until Settle removes that one or
  // Restore puts it back (or removes the published file when it replaced none).
  ErrorNumber Stage();
  ErrorNumber Restore();
  void Settle() noexcept;
  // Closes and removes the file if it was not published.
  void Abandon() noexcept;

  // True when the file has no name while it is written.
  bool Unnamed() const { return unnamed_; }

 private:
  ErrorNumber PublishStaged();

  std::string final_name_;
  std::string temp_name_;  // the hidden name, while the file has one
  std::string kept_name_;  // the replaced file's hidden name, until Settle or Restore
  bool unnamed_ = false;
  bool staged_ = false;     // closed under temp_name_, waiting for Publish
  bool published_ = false;  // in place, until Settle or Restore
  bool replaced_ = false;   // Publish replaced a file of the final name
#ifdef _WIN32
  void* handle_ = nullptr;
  unsigned long attributes_ = 0;  // the final file's
#else
  ErrorNumber CreateNamed(const std::string& folder, unsigned mode, bool exact_mode);
  ErrorNumber LinkUnnamed(const std::string& folder);
  ErrorNumber LinkHidden(const std::string& folder);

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
