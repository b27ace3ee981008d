/*
 * Prompts and then blocks on input only when the process count is exactly 1; 0 returns at once.
 */
#include "driver/console_window.h"

namespace tilecast {

bool OwnsItsConsoleWindow(unsigned console_processes) { return console_processes == 1; }

void KeepWindowUntilRead(unsigned console_processes, std::FILE* in, std::FILE* out) {
  if (!OwnsItsConsoleWindow(console_processes)) return;
  std::fputs("\nPress Enter to close this window.\n", out);
  // Unflushed, the prompt could sit in the buffer while the read below blocks.
  std::fflush(out);
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
  }
}

}  // namespace tilecast
