// Failures made on purpose, so that tests can reach the paths that put a
// group of files back. Only the test build of the program (tilecast_faults)
// has them: it reads TILECAST_FAULTS once, a list such as
//   "no-unnamed,no-hardlinks,rename@2,link@1:EPERM,rename@3:TERM"
// where STEP@N fails the Nth call of that step (with EIO, or the error named
// after the colon) and STEP@N:TERM (or INT, HUP) sends the process that
// signal just before the Nth call, which then goes ahead; STEP@N:MAKE makes a
// file of the call's destination name first, as another program might. no-unnamed refuses
// every file without a name, as a file system without them does; no-hardlinks
// refuses every second name for a named file, as FAT and some shares do. The
// program itself is built with none of this: every call answers "no fault".
//
// On Windows the steps are those of its own publishing: create makes the
// hidden file; link is the step that gives a staged file its lasting hidden
// name (its mark for removal cleared, its handle closed); rename is each
// move or replacement of a name (MoveFileExW, ReplaceFileW, a kept file moved
// back); fsync is FlushFileBuffers. The errors are Windows' own (EIO an I/O
// device error). no-unnamed keeps no staged file open and marked for removal:
// each is closed under its hidden name, as past the share of open files.
// no-hardlinks refuses ReplaceFileW, as some shares do: the replaced file is
// moved aside instead. TERM and INT run the console's request to end on a
// thread of its own, as Ctrl+C does, the run marked as ending at once;
// TERM-LATE and INT-LATE begin that thread a fifth of a second later, as a
// loaded system may, by when the run has mostly ended on its own.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tilecast::platform {

enum class FaultStep { kCreate, kLink, kRename, kFsync };

// 0, or the error that this call of `step`, to `destination`, is to fail with.
ErrorNumber InjectedFailure(FaultStep step, const char* destination = nullptr) noexcept;
bool UnnamedFilesRefused() noexcept;
bool HardLinksRefused() noexcept;

// The error that a failure named `name` ("EIO", "EPERM", ...) gives on this
// system; in every build, so that tests can name what the report says.
// Defined by each platform file.
ErrorNumber FaultError(const std::string& name) noexcept;

#ifdef _WIN32
// What STEP@N:TERM and :INT run: the console's request to end the run.
void HandleFaultRequestsToEnd(void (*request_to_end)()) noexcept;
#endif

}  // namespace tilecast::platform
