// The test processes on Windows: CreateProcessW with the standard output on a
// pipe. The POSIX limits of RunLimits have no form here; the timeout has.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "support/run_binary.h"

namespace tilecast::testing {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's parser reads it back: quoted when it holds
// a blank or a quote (or is empty), each quote escaped, and the backslashes
// in front of a quote (the closing one included) doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& command) {
  std::wstring line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += L' ';
    line += QuotedArgument(Wide(argument));
  }
  return line;
}

// Windows' words for the error that an errno value stands for in the tests.
platform::ErrorNumber WindowsErrorFor(int error_number) {
  switch (error_number) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      throw std::logic_error("no Windows error stands for errno " + std::to_string(error_number));
  }
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::mt19937_64 random{std::random_device{}() ^ ::GetTickCount64() ^ ::GetCurrentProcessId()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("tilecast-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no free name for a scratch folder");
}

RunResult ScratchFolder::RunProgram(const std::vector<std::string>& command, const RunLimits& limits) const {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = CommandLine(command);
  const std::wstring folder = path_.wstring();
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                        &startup, &process);
  ::CloseHandle(write_end);
  RunResult result;
  if (!started) {
    ::CloseHandle(read_end);
    result.exit_status = 127;  // as the shell says of a program it cannot start
    return result;
  }
  ::CloseHandle(process.hThread);

  // The output is read beside the wait, so that a timeout can end a process that still holds the pipe.
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  });
  const DWORD wait = limits.timeout_seconds == 0 ? INFINITE : limits.timeout_seconds * 1000;
  bool timed_out = false;
  if (::WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    timed_out = true;
  }
  reader.join();
  ::CloseHandle(read_end);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  // An exception code (0xC0000005 and the like) is a crash, not an exit status.
  if (timed_out) {
    result.signal = SIGTERM;
  } else if (code >= 0xC0000000u) {
    result.signal = SIGSEGV;
  } else {
    result.exit_status = static_cast<int>(code);
  }
  return result;
}

std::string SystemReason(int error_number) { return platform::ErrorText(WindowsErrorFor(error_number)) + "\n"; }

}  // namespace tilecast::testing
