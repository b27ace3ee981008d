// tilecast: converts DC6 sprite files to PCX pictures and back.
#include <cstdio>
#include <exception>
#include <new>

#include "common/fatal_error.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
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
  return tilecast::FinishStandardOutput(status);
}
