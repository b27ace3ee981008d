// The test processes on Linux and other POSIX systems: fork and exec, with
// the limits, signal dispositions and umask a test asks for.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/run_binary.h"

namespace tilecast::testing {

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds the
  // folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tilecast-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::path(pattern);
}

RunResult ScratchFolder::RunProgram(const std::vector<std::string>& command, const RunLimits& limits) const {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // The child leaves with _exit, which skips the exit handlers and stdio buffers it inherited
    // from the test process. Status 127 also stands for a program that could not be started.
    if (::chdir(path_.c_str()) != 0) ::_exit(127);
    ::umask(static_cast<mode_t>(limits.umask_value));
    if (limits.address_space != 0) {
      const struct rlimit cap = {limits.address_space, limits.address_space};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    ::signal(SIGXFSZ, limits.file_size_signal == StartingDisposition::kIgnored ? SIG_IGN : SIG_DFL);
    // The set replaces the inherited mask as a whole, so the program starts with SIGXFSZ blocked
    // or with nothing blocked. Both the mask and an ignored signal survive exec.
    sigset_t blocked;
    sigemptyset(&blocked);
    if (limits.file_size_signal == StartingDisposition::kBlocked) sigaddset(&blocked, SIGXFSZ);
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (limits.file_size != 0) {
      const struct rlimit cap = {limits.file_size, limits.file_size};
      ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    // A pending alarm survives exec: a process that hangs is ended by it.
    if (limits.timeout_seconds != 0) ::alarm(limits.timeout_seconds);
    // execvp takes pointers to non-const characters, so they point into copies, which must not
    // change once argv is filled.
    std::vector<std::string> copies = command;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  // Reads to the end before waiting: a child that fills the pipe would block for good if the
  // parent waited first. The end arrives only when no process holds the write end, hence the
  // parent's close above.
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only one of these applies. A run killed by its alarm gives signal SIGALRM and leaves
  // exit_status at -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

int ScratchFolder::Start(const std::vector<std::string>& args) const {
  const pid_t child = ::fork();
  if (child == 0) {
    // A signal the test process ignores would stay ignored across exec, and sending it would then
    // not end the program.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(signal_number, SIG_DFL);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(path_.c_str()) != 0) ::_exit(127);
    std::vector<std::string> copies = {TILECAST_BINARY};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Returns without waiting, so the caller can signal the process while it runs and has to reap
  // it.
  return child;
}

std::string SystemReason(int error_number) { return std::string(std::strerror(error_number)) + "\n"; }

}  // namespace tilecast::testing
