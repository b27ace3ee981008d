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
#pragma once

#include "platform/platform.h"

namespace tilecast::platform {

enum class FaultStep { kCreate, kLink, kRename, kFsync };

// 0, or the error that this call of `step`, to `destination`, is to fail with.
ErrorNumber InjectedFailure(FaultStep step, const char* destination = nullptr) noexcept;
bool UnnamedFilesRefused() noexcept;
bool HardLinksRefused() noexcept;

}  // namespace tilecast::platform
