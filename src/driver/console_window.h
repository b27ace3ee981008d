// A program started from Explorer (a file dropped on the exe, or a
// double-click) gets a console window of its own, which closes the moment the
// program ends: its messages would be gone before they are read.
#pragma once

#include <cstdio>

namespace tilecast {

// True when the console window belongs to this process alone
// (platform::ConsoleProcessCount): Explorer opened it. A window shared with
// the shell it was started from stays open by itself.
bool OwnsItsConsoleWindow(unsigned console_processes);

// When the window is the program's own, asks for Enter on `out` and waits for
// a line (or the end) of `in`; otherwise returns at once, reading nothing.
void KeepWindowUntilRead(unsigned console_processes, std::FILE* in, std::FILE* out);

}  // namespace tilecast
