// The wait for Enter of a program whose console window is its own (started
// from Explorer), on both sides of the console's process count.
#include "driver/console_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tilecast {
namespace {

std::string Contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleWindow, WaitsForEnterOnlyInAWindowOfItsOwn) {
  const std::string prompt = "\nPress Enter to close this window.\n";
  struct Case {
    unsigned processes;
    const char* typed;
    const std::string printed;
    long read;  // bytes of `typed` taken
  };
  const Case cases[] = {
      {1, "typed\nmore\n", prompt, 6},       // Explorer's window: up to the first Enter
      {1, "no line break", prompt, 13},       // the end of the input ends the wait too
      {2, "typed\nmore\n", "", 0},            // cmd.exe or PowerShell shares the window
      {3, "typed\nmore\n", "", 0},
      {0, "typed\nmore\n", "", 0},  // no console window at all (Linux, or a program without one)
  };
  for (const Case& c : cases) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::fputs(c.typed, in);
    std::rewind(in);
    KeepWindowUntilRead(c.processes, in, out);
    EXPECT_EQ(std::ftell(in), c.read) << c.processes << " " << c.typed;
    EXPECT_EQ(Contents(out), c.printed) << c.processes << " " << c.typed;
    std::fclose(in);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace tilecast
