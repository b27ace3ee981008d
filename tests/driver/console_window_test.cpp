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
  struct Case {
    unsigned processes;
    const char* printed;
    long read;  // bytes of "typed\nmore\n" taken
  };
  const Case cases[] = {
      {1, "\nPress Enter to close this window.\n", 6},  // Explorer's window: up to the first Enter
      {2, "", 0},                                        // cmd.exe or PowerShell shares the window
      {3, "", 0},
      {0, "", 0},  // no console window at all (Linux, or output redirected from a service)
  };
  for (const Case& c : cases) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::fputs("typed\nmore\n", in);
    std::rewind(in);
    KeepWindowUntilRead(c.processes, in, out);
    EXPECT_EQ(std::ftell(in), c.read) << c.processes;
    EXPECT_EQ(Contents(out), c.printed) << c.processes;
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(ConsoleWindow, AnEndOfInputEndsTheWait) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::fputs("no line break", in);
  std::rewind(in);
  KeepWindowUntilRead(1, in, out);
  EXPECT_NE(std::feof(in), 0);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace tilecast
