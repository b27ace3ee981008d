// The file-name rules of both systems, tested on every system.
#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tilecast::platform {
namespace {

// The starts are byte offsets into the name: 0 when no folder or drive comes before the file name,
// and the whole length when the name ends in a separator, as 7 for "folder/".
struct NameCase {
  std::string name;
  std::size_t posix_file_start;
  std::size_t windows_file_start;
  bool posix_absolute;
  bool windows_absolute;
};

// For Windows a drive letter or a leading separator is enough to count as absolute, so
// "d:sprite.pcx" does although it depends on a current folder.
TEST(PathRules, FileNameStartsAfterTheLastSeparatorOfEachSystem) {
  const NameCase cases[] = {
      {"sprite.dc6", 0, 0, false, false},
      {"gfx/sprite.dc6", 4, 4, false, false},
      {"gfx\\sprite.dc6", 0, 4, false, false},
      {"a/b\\c.pcx", 2, 4, false, false},
      {"a\\b/c.pcx", 4, 4, false, false},
      {"/abs/sprite", 5, 5, true, true},
      {"\\rooted\\sprite", 0, 8, false, true},
      {"c:\\gfx\\sprite.pcx", 0, 7, false, true},
      {"C:/gfx/sprite.pcx", 7, 7, false, true},
      {"d:sprite.pcx", 0, 2, false, true},  // the current folder of drive D
      {"\\\\server\\share\\sprite.dc6", 0, 15, false, true},
      {"//server/share/sprite.dc6", 15, 15, true, true},
      {"1:sprite", 0, 0, false, false},  // a digit is no drive letter
      {"sub:name", 0, 0, false, false},
      {"folder/", 7, 7, false, false},
      {"", 0, 0, false, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileNameStart(c.name, PathStyle::kPosix), c.posix_file_start);
    EXPECT_EQ(FileNameStart(c.name, PathStyle::kWindows), c.windows_file_start);
    EXPECT_EQ(IsAbsolutePath(c.name, PathStyle::kPosix), c.posix_absolute);
    EXPECT_EQ(IsAbsolutePath(c.name, PathStyle::kWindows), c.windows_absolute);
  }
}

TEST(PathRules, OnlyWindowsTakesTheBackslashAsASeparator) {
  EXPECT_TRUE(IsFolderSeparator('/', PathStyle::kPosix));
  EXPECT_FALSE(IsFolderSeparator('\\', PathStyle::kPosix));
  EXPECT_TRUE(IsFolderSeparator('/', PathStyle::kWindows));
  EXPECT_TRUE(IsFolderSeparator('\\', PathStyle::kWindows));
  // A colon can end a drive prefix without being a separator: "d:sprite.pcx" has its file name at
  // 2, but "sub:name" at 0.
  EXPECT_FALSE(IsFolderSeparator(':', PathStyle::kWindows));
}

TEST(PathRules, DeviceNamesAreReservedOnWindowsWithAnyExtensionInAnyFolder) {
  // What counts is the last part of the path up to its first dot, in either case and without
  // spaces before the dot. The escaped bytes are the superscript digits 1 and 3 in UTF-8.
  const char* reserved[] = {"con",      "CON",          "Con.pcx",   "nul.dc6",        "aux.tar.gz", "prn",
                            "com1",     "COM9.dc6",     "lpt1.pcx",  "LPT9",           "nul .txt",   "nul:",
                            "conin$",   "CONOUT$.json", "sub\\con",  "sub/nul.pcx",    "c:nul",      "c:\\x\\aux.pcx",
                            "com\xC2\xB9", "lpt\xC2\xB3.pcx"};
  for (const char* name : reserved) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsReservedDeviceName(name, PathStyle::kWindows));
    EXPECT_FALSE(IsReservedDeviceName(name, PathStyle::kPosix));
  }
  // Near misses: a port needs exactly one digit from 1 to 9, "con" as a folder does not count, and
  // the escaped bytes here are an accent, not a superscript digit.
  const char* ordinary[] = {"console.pcx", "nul_sprite.dc6", "com.pcx",   "com0",  "com10", "lpt",
                            "connect",     "xcon",           "con\\x.pcx", "aux_", "",      "sprite.dc6",
                            ".con",        "com\xC2\xB4"};
  for (const char* name : ordinary) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsReservedDeviceName(name, PathStyle::kWindows));
  }
}

TEST(PathRules, NamesFoldToOneCaseOnWindowsAlone) {
  EXPECT_EQ(FoldedName("Sprite-001.Pcx", PathStyle::kWindows), "SPRITE-001.PCX");
  // The four signs at the end are the ASCII neighbours of the letter ranges. A range one too wide
  // would turn the backquote into @ and { into [.
  EXPECT_EQ(FoldedName("az_AZ@[`{", PathStyle::kWindows), "AZ_AZ@[`{");
  EXPECT_EQ(FoldedName("Sprite-001.Pcx", PathStyle::kPosix), "Sprite-001.Pcx");
}

}  // namespace
}  // namespace tilecast::platform
