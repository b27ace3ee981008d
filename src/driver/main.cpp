// tilecast: converts DC6 sprite files to PCX pictures and back.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "driver/console_window.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace {

int Run(int argc, char** argv) {
  tilecast::platform::PrepareProcess();
  tilecast::ConversionState state;
  int status = 1;
  try {
    status = tilecast::RunTilecast(state, argc, argv);
  } catch (const tilecast::FatalErrorReport& error) {
    tilecast::PrintFatalReport(state.error_console, error);
  } catch (const std::bad_alloc&) {
    tilecast::PrintFatalReport(state.error_console, tilecast::FatalErrorReport("Not enough memory\n"));
  }
  status = tilecast::FinishStandardOutput(status);
  // Started from Explorer: the window stays until its messages are read.
  tilecast::KeepWindowUntilRead(tilecast::platform::ConsoleProcessCount(), stdin, stdout);
  return status;
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-16, whatever the system's ANSI code page (in which
// "日本.pcx" would arrive as "??.pcx"), handed on in UTF-8 like every name.
int wmain(int argc, wchar_t** wide_argv) {
  std::vector<std::string> arguments = tilecast::platform::Utf8Arguments(argc, wide_argv);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return Run(static_cast<int>(arguments.size()), argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
