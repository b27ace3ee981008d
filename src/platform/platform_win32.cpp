// The platform interface on Windows: the wide-character Win32 calls
// throughout, every name converted from and to UTF-8 at this edge.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

#include "platform/fault_seam.h"
#include "platform/path_rules.h"
#include "platform/platform.h"
#include "platform/publication.h"

namespace tilecast::platform {
namespace {

// Error numbers of this program's own, apart from the system's: Windows
// leaves the numbers with bit 29 set to applications.
constexpr ErrorNumber kApplicationError = 1 << 29;
constexpr ErrorNumber kReservedDeviceName = kApplicationError | 1;
constexpr ErrorNumber kIsFolder = kApplicationError | 2;

// A read or write of at most this many bytes at a time: the calls take a 32-bit count.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// Publishing retries a move that a short-lived lock refuses (a virus scanner
// or an indexer looking at the new file) this many times, waiting a little
// longer each time: about a second in all.
constexpr int kPublishAttempts = 8;
constexpr DWORD kFirstPublishWait = 8;

ErrorNumber LastError() {
  const DWORD error = ::GetLastError();
  // A call that failed without saying why still failed.
  return error == 0 ? static_cast<ErrorNumber>(ERROR_GEN_FAILURE) : static_cast<ErrorNumber>(error);
}

std::string Utf8(const wchar_t* text, int length) {
  if (length == 0) return std::string();
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// The name as Windows takes it, or an error for a name that is not UTF-8. A
// name too long for the plain form (MAX_PATH) gets the extended one ("\\?\"),
// which holds up to 32767 characters.
ErrorNumber WideName(const std::string& name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  // The name would be cut short at a NUL.
  if (name.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  // Counts above INT_MAX do not fit the call.
  if (name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return ERROR_FILENAME_EXCED_RANGE;
  const int length = static_cast<int>(name.size());
  const int characters = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (characters <= 0) return ERROR_NO_UNICODE_TRANSLATION;
  wide.resize(static_cast<std::size_t>(characters));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), characters);
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return 0;

  const DWORD full_length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full_length == 0) return LastError();
  std::wstring full(full_length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), full_length, full.data(), nullptr);
  if (written == 0 || written >= full_length) return LastError();
  full.resize(written);
  wide = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return 0;
}

// A hidden name in `folder` that is not likely to be taken.
std::string HiddenName(const std::string& folder) {
  // One generator a thread: -j makes files from several at once.
  thread_local std::mt19937_64 random{std::random_device{}() ^ ::GetTickCount64() ^ ::GetCurrentProcessId()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tilecast-%016llx", static_cast<unsigned long long>(random()));
  return folder + suffix;
}

// Reads at `offset` without touching any position kept by the caller.
ErrorNumber ReadAtOffset(HANDLE handle, std::uint64_t offset, std::uint8_t* out, std::size_t count,
                         std::size_t& got) {
  got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(handle, out, static_cast<DWORD>(std::min(count, kMostPerCall)), &read, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;  // an offset at or past the end reads nothing
    return static_cast<ErrorNumber>(error);
  }
  got = read;
  return 0;
}

// Whether another program holds `name` open in a way that keeps it from being
// replaced, or the user may not write it: 0 or the reason. The replacement
// itself would find the same, but only once the whole file has been written.
ErrorNumber MayReplace(const std::wstring& name) {
  HANDLE probe = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return LastError();
  ::CloseHandle(probe);
  return 0;
}

// The errors that a short-lived lock on either file gives a move.
bool IsPassingLock(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A move, tried again while a short-lived lock on either file refuses it.
ErrorNumber MoveWithRetries(const std::wstring& from, const std::wstring& to, DWORD flags) {
  DWORD wait = kFirstPublishWait;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return 0;
    const DWORD error = ::GetLastError();
    if (!IsPassingLock(error) || attempt == kPublishAttempts) return static_cast<ErrorNumber>(error);
    ::Sleep(wait);
    wait *= 2;
  }
}

// The errors of a file system that cannot replace one file by another keeping the first aside.
bool RefusesReplace(ErrorNumber error) { return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED; }

// The calls that change names and flush files, each a place where a test can make it fail.
ErrorNumber MoveName(const std::wstring& from, const std::wstring& to, const std::string& to_name, DWORD flags) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kRename, to_name.c_str()); injected != 0) return injected;
  return MoveWithRetries(from, to, flags);
}
ErrorNumber Replace(const std::wstring& replaced, const std::wstring& by, const std::wstring& kept,
                    const std::string& replaced_name) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kRename, replaced_name.c_str()); injected != 0)
    return injected;
  if (HardLinksRefused()) return ERROR_NOT_SUPPORTED;
  return ::ReplaceFileW(replaced.c_str(), by.c_str(), kept.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : LastError();
}
ErrorNumber Flush(HANDLE handle) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kFsync); injected != 0) return injected;
  return ::FlushFileBuffers(handle) ? 0 : LastError();
}

publication::OpenShare& StagedOpen() {
  static publication::OpenShare share(8192);  // far below the handles a process may hold
  return share;
}

// Once no step is in flight, every hidden file left is removed.
void RemoveHiddenFiles() {
  while (publication::StepsInFlight() != 0) ::Sleep(1);
  for (const std::string& name : publication::HiddenNamesOnceEnded()) {
    std::wstring wide;
    if (WideName(name, wide) == 0) ::DeleteFileW(wide.c_str());
  }
}

// A request to end the run (Ctrl+C, Ctrl+Break, a closed console) comes on a
// thread of its own: the steps in flight finish, none begins, the hidden files
// go, and the system's own handler then ends the process.
BOOL WINAPI OnConsoleEnd(DWORD) {
  publication::MarkEnding();
  RemoveHiddenFiles();
  return FALSE;
}

// A run that a request to end has refused ends on its own, and the process
// with it, perhaps before the request's thread has removed the hidden files,
// which the run left to it: they are removed here first.
void RemoveHiddenFilesOfEndedRun() {
  if (publication::Ending()) RemoveHiddenFiles();
}

UINT console_code_page = 0;

void RestoreConsoleCodePage() {
  if (console_code_page != 0) ::SetConsoleOutputCP(console_code_page);
}

// Gives the file its final attributes while it is still only this program's,
// clears the delete mark (with it set, the close would remove the file) and
// closes it. The handle is gone afterwards whatever the outcome.
ErrorNumber KeepAndClose(HANDLE& handle, DWORD attributes) {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kLink); injected != 0) return injected;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
  FILE_DISPOSITION_INFO keep{};
  keep.DeleteFile = FALSE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep)) return LastError();
  const BOOL closed = ::CloseHandle(handle);
  handle = nullptr;
  return closed ? 0 : LastError();
}

}  // namespace

ErrorNumber FaultError(const std::string& name) noexcept {
  if (name == "EPERM" || name == "EACCES") return ERROR_ACCESS_DENIED;
  if (name == "EXDEV") return ERROR_NOT_SAME_DEVICE;
  if (name == "ENOSPC") return ERROR_DISK_FULL;
  return ERROR_IO_DEVICE;
}

std::string ErrorText(ErrorNumber error) {
  if (error == kReservedDeviceName)
    return "It is a device name that Windows reserves (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9)";
  if (error == kIsFolder) return "It is a folder";
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length == 0 ? std::string() : Utf8(text, static_cast<int>(length));
  if (text != nullptr) ::LocalFree(text);
  // The system's line ends in a full stop and a line break; a detail line of this program has neither.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(static_cast<DWORD>(error));
  return message;
}

bool IdentityOf(const std::string& name, bool follow_links, FileIdentity& identity) {
  std::wstring wide;
  if (WideName(name, wide) != 0) return false;
  // No access asked for: only the file's identity is read. Folders open only with backup semantics.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL got = ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  if (!got) return false;
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

bool MayHoldFile(const std::string&) { return true; }  // names are looked up one by one here

bool RealName(const std::string& name, std::string& real) {
  std::wstring wide;
  if (WideName(name, wide) != 0) return false;
  // No access asked for: only the file's final name is read. Folders open only with backup semantics.
  HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring final_name(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, final_name.data(), static_cast<DWORD>(final_name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // Too small a buffer: the length asked for, the final NUL included.
  if (length >= final_name.size()) {
    final_name.resize(length);
    length = ::GetFinalPathNameByHandleW(handle, final_name.data(), static_cast<DWORD>(final_name.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  ::CloseHandle(handle);
  if (length == 0 || length >= final_name.size()) return false;
  real = Utf8(final_name.data(), static_cast<int>(length));
  return true;
}

std::uint32_t NameCountOf(const std::string& name) {
  std::wstring wide;
  if (WideName(name, wide) != 0) return 0;
  HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL got = ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  return got ? static_cast<std::uint32_t>(information.nNumberOfLinks) : 0;
}

bool IsMissingFile(ErrorNumber error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

std::FILE* OpenNullStream() { return std::fopen("NUL", "wb"); }

// Not the C runtime's tmpfile: it writes to the root of the drive, which an
// ordinary user may not write to, and two threads can be handed the same name.
// GetTempFileNameW creates the file it names, so no other caller gets it; "D"
// removes it when the stream is closed.
std::FILE* OpenScratchStream() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"tc", 0, name) == 0) return nullptr;
  std::FILE* const stream = ::_wfopen(name, L"w+bD");
  if (stream == nullptr) ::DeleteFileW(name);
  return stream;
}

void PrepareProcess() {
  // Text mode would write every "\n" as "\r\n": the console bytes are the same on every system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  { const Publication made_now; }  // its state made now, not first on the request's thread
  ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
  std::atexit(RemoveHiddenFilesOfEndedRun);
  HandleFaultRequestsToEnd([] { if (!OnConsoleEnd(CTRL_C_EVENT)) ::ExitProcess(STATUS_CONTROL_C_EXIT); });
  // A drive with no disk in it gives an error, not a dialog box that waits for someone.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The messages are UTF-8 (the file names in them); a console shows them as
  // such for the run, and gets its own code page back at the end.
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    console_code_page = ::GetConsoleOutputCP();
    if (console_code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
  }
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    const std::size_t length = std::wcslen(argv[i]);
    // Counts above INT_MAX do not fit the conversion.
    arguments.push_back(length > static_cast<std::size_t>(std::numeric_limits<int>::max())
                            ? std::string()
                            : Utf8(argv[i], static_cast<int>(length)));
  }
  return arguments;
}

void* AllocateLargeBlock(std::size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseLargeBlock(void* block, std::size_t) noexcept {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

std::uint64_t MachineMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  // The commit limit: physical memory and the page files together.
  return status.ullTotalPageFile;
}

unsigned UsableProcessors() { return std::max(1u, std::thread::hardware_concurrency()); }

std::uint64_t AddressSpaceLeft() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  return status.ullAvailVirtual;
}

InputFile::~InputFile() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

ErrorNumber InputFile::Open(const std::string& name) {
  // Opening a device could wait on it (a serial port) or read the console.
  if (IsReservedDeviceName(name)) return kReservedDeviceName;
  std::wstring wide;
  if (const ErrorNumber error = WideName(name, wide); error != 0) return error;
  // Backup semantics: a folder opens too, so that it is refused as a folder.
  // Every sharing mode: an editor that has the file open may go on with it.
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  handle_ = handle;
  BY_HANDLE_FILE_INFORMATION info{};
  // A pipe or a character device has no attributes and no length to read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
  if (!::GetFileInformationByHandle(handle, &info)) return LastError();
  folder_ = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  regular_ = !folder_;
  size_ = regular_ ? (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
  return 0;
}

ErrorNumber InputFile::Read(std::uint8_t* out, std::size_t count, std::size_t& got) {
  const ErrorNumber error = ReadAtOffset(handle_, position_, out, count, got);
  position_ += got;
  return error;
}

ErrorNumber InputFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count, std::size_t& got) {
  return ReadAtOffset(handle_, offset, out, count, got);
}

void publication::EndDeferred(int) noexcept {}  // requests to end come on a thread of their own here
ErrorNumber Publication::EndingError() noexcept { return ERROR_OPERATION_ABORTED; }
ErrorNumber publication::PutBack(const std::string& kept, const std::string& final_name) noexcept {
  if (const ErrorNumber injected = InjectedFailure(FaultStep::kRename, final_name.c_str()); injected != 0)
    return injected;
  std::wstring wide_kept;
  std::wstring to;
  if (const ErrorNumber error = WideName(final_name, to); error != 0) return error;
  if (const ErrorNumber error = WideName(kept, wide_kept); error != 0) return error;
  return ::MoveFileExW(wide_kept.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                       : LastError();
}
ErrorNumber publication::RemoveName(const std::string& name) noexcept {
  std::wstring wide;
  if (const ErrorNumber error = WideName(name, wide); error != 0) return error;
  return ::DeleteFileW(wide.c_str()) ? 0 : LastError();
}

ErrorNumber ReplacementFile::Create(const std::string& final_name) {
  Abandon();
  final_name_ = final_name;
  replaces_ = false;
  identified_ = false;
  // Writing to a device name would write to the device, wherever the name points.
  if (IsReservedDeviceName(final_name)) return kReservedDeviceName;
  std::wstring wide_final;
  if (const ErrorNumber error = WideName(final_name, wide_final); error != 0) return error;

  attributes_ = FILE_ATTRIBUTE_ARCHIVE;  // what Windows gives a new file
  const DWORD existing = ::GetFileAttributesW(wide_final.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return kIsFolder;
    // The read-only attribute is the user's word that the file stays as it is.
    if ((existing & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
    if (const ErrorNumber refused = MayReplace(wide_final); refused != 0) return refused;
    replaces_ = true;
    // Hidden and system files stay so, as a replaced file keeps its mode on Linux.
    attributes_ = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes_ == 0) attributes_ = FILE_ATTRIBUTE_NORMAL;
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return static_cast<ErrorNumber>(error);
  }

  if (const ErrorNumber injected = InjectedFailure(FaultStep::kCreate, final_name.c_str()); injected != 0)
    return injected;
  const std::string folder = FolderOf(final_name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(folder);
    std::wstring wide;
    if (const ErrorNumber error = WideName(name, wide); error != 0) return error;
    // No sharing while it is written: nothing else reads a file that is not complete.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;  // only a taken name is worth another try
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    handle_ = handle;
    hidden_name_ = std::move(name);
    state_ = State::kWriting;
    // Until it is published the file is the system's to remove when its handle
    // closes, however the process ends (Ctrl+C, a closed console, a kill).
    // Without that mark Abandon still removes it on the run's own way out.
    FILE_DISPOSITION_INFO remove_on_close{};
    remove_on_close.DeleteFile = TRUE;
    ::SetFileInformationByHandle(handle_, FileDispositionInfo, &remove_on_close, sizeof remove_on_close);
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

ErrorNumber ReplacementFile::Reserve(std::uint64_t bytes) {
  // Larger than any file system can take.
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return ERROR_DISK_FULL;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
  return ::SetFileInformationByHandle(handle_, FileAllocationInfo, &allocation, sizeof allocation) ? 0 : LastError();
}

ErrorNumber ReplacementFile::WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD put = 0;
    if (!::WriteFile(handle_, data, static_cast<DWORD>(std::min(count, kMostPerCall)), &put, &at)) return LastError();
    if (put == 0) return ERROR_DISK_FULL;  // nothing stored and no reason given
    position += put;
    data += put;
    count -= put;
  }
  return 0;
}

ErrorNumber ReplacementFile::Truncate(std::uint64_t size) {
  // Larger than any file system can take.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return ERROR_DISK_FULL;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

// The file under its hidden name, closed, kept (and listed for a request to end the run).
ErrorNumber ReplacementFile::CloseFile() {
  if (holds_open_share_) StagedOpen().Give();
  holds_open_share_ = false;
  if (handle_ == nullptr) return 0;
  publication::AddHidden(hidden_name_);
  // A close that fails may mean lost data: the file must not take the name.
  return KeepAndClose(handle_, attributes_);
}

ErrorNumber ReplacementFile::Stage() {
  // A file that will replace another is on the disk before the old one goes.
  if (replaces_)
    if (const ErrorNumber error = Flush(handle_); error != 0) return error;
  // Kept open and marked for removal, so that a run killed now leaves nothing, while handles are to be had.
  if (!UnnamedFilesRefused() && StagedOpen().Take()) {
    holds_open_share_ = true;
    state_ = State::kStaged;
    return 0;
  }
  const Publication step;
  if (!step.Allowed()) return ERROR_OPERATION_ABORTED;
  if (const ErrorNumber error = CloseFile(); error != 0) return error;
  state_ = State::kStaged;
  return 0;
}

ErrorNumber ReplacementFile::KeepAside() { return 0; }  // PlaceNew keeps the replaced file aside
ErrorNumber ReplacementFile::GiveHiddenName() { return 0; }
ErrorNumber ReplacementFile::KeepAsideNewcomer() { return 0; }  // the file has its hidden name from the start

// The new file, closed under its hidden name, moved to the final name; a file
// there is kept aside (ReplaceKeepingAside).
ErrorNumber ReplacementFile::PlaceNew() {
  if (const ErrorNumber error = CloseFile(); error != 0) return error;
  std::wstring from;
  std::wstring to;
  if (const ErrorNumber error = WideName(hidden_name_, from); error != 0) return error;
  if (const ErrorNumber error = WideName(final_name_, to); error != 0) return error;
  ErrorNumber error = ERROR_ALREADY_EXISTS;
  if (::GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES)
    error = MoveName(from, to, final_name_, MOVEFILE_WRITE_THROUGH);
  // A file of the name, one that came since it was looked up included, is kept aside as any other.
  if (error == ERROR_ALREADY_EXISTS) error = ReplaceKeepingAside(from, to);
  if (error != 0) return error;
  publication::RemoveHidden(hidden_name_);
  hidden_name_.clear();
  return 0;
}

// The replaced file goes to a hidden name of its own, to come back from: by
// ReplaceFileW, or where that is refused by a move of its own before the new
// file's. On failure kept_name_ names it when it is there and not back yet.
ErrorNumber ReplacementFile::ReplaceKeepingAside(const std::wstring& from, const std::wstring& to) {
  std::string kept = HiddenName(FolderOf(final_name_));
  std::wstring wide_kept;
  if (const ErrorNumber error = WideName(kept, wide_kept); error != 0) return error;
  publication::AddHidden(kept);
  ErrorNumber error = Replace(to, from, wide_kept, final_name_);
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the replaced file went aside, but the
  // new one could not follow it; the replaced one is to come back.
  const bool aside = error == 0 || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  if (RefusesReplace(error)) {
    error = MoveName(to, wide_kept, kept, MOVEFILE_WRITE_THROUGH);
    if (error == 0) {
      kept_name_ = kept;
      moved_aside_ = true;
      return MoveName(from, to, final_name_, MOVEFILE_WRITE_THROUGH);
    }
  }
  if (!aside) {
    publication::RemoveHidden(kept);
    return error;
  }
  kept_name_ = std::move(kept);
  moved_aside_ = true;
  return error;
}

// Read under the final name: ReplaceFileW need not leave the file the identity its handle had.
ErrorNumber ReplacementFile::Placed() {
  identified_ = IdentityOf(final_name_, false, identity_);
  return 0;
}

void ReplacementFile::Abandon() noexcept {
  if (state_ == State::kPublished) return Settle();
  if (state_ == State::kNone) return;
  if (holds_open_share_) StagedOpen().Give();
  holds_open_share_ = false;
  // Still marked for removal: closing the handle removes the file.
  if (handle_ != nullptr) {
    ::CloseHandle(handle_);
    handle_ = nullptr;
  } else if (const Publication step; step.Allowed() && !hidden_name_.empty()) {
    std::wstring wide;
    if (WideName(hidden_name_, wide) == 0) ::DeleteFileW(wide.c_str());
    publication::RemoveHidden(hidden_name_);
  }
  hidden_name_.clear();
  state_ = State::kNone;
}

ErrorNumber ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::wstring pattern;
  if (const ErrorNumber error = WideName(folder + "*", pattern); error != 0) return error;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<ErrorNumber>(error);  // an empty drive root
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A junction or a link to a folder is not gone into: it could lead back up.
    const DWORD attributes = found.dwFileAttributes;
    const bool folder_entry = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries.push_back(FolderEntry{Utf8(name.data(), static_cast<int>(name.size())), folder_entry});
  } while (::FindNextFileW(search, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : static_cast<ErrorNumber>(error);
}

ErrorNumber MakeFolders(const std::string& folder) {
  std::string name = folder;
  while (name.size() > 1 && IsFolderSeparator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
  // The current folder, a drive's current folder or a root: there already.
  if (name.empty() || FileNameStart(name) == name.size()) return 0;
  std::wstring wide;
  if (const ErrorNumber error = WideName(name, wide); error != 0) return error;
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return 0;
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // The folder it stands in is missing: that one first. Each call has a
    // shorter name, so the calls end.
    const std::string parent = FolderOf(name);
    if (parent.empty() || parent.size() >= name.size()) return static_cast<ErrorNumber>(error);
    if (const ErrorNumber made = MakeFolders(parent); made != 0) return made;
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return 0;
    error = ::GetLastError();
  }
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  }
  return static_cast<ErrorNumber>(error);
}

unsigned ConsoleProcessCount() {
  DWORD processes[2] = {};
  // The count is of every process on the console, however few the list can hold.
  return static_cast<unsigned>(::GetConsoleProcessList(processes, 2));
}

}  // namespace tilecast::platform
