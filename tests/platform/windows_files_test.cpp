// Windows' own file rules, through the real binary: device names, both
// separators, drive letters, non-ASCII names, and files that may not or
// cannot be replaced.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/fatal_error.h"
#include "common/file_output.h"
#include "fixtures/pictures.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

// The closing newline is part of the text, because the tests compare it with whole report details.
const std::string kReservedReason =
    "It is a device name that Windows reserves (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9)\n";

// Made from the same picture as SmallDc6, so converting this file must give exactly those bytes.
std::vector<std::uint8_t> SmallPcx() {
  return testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(5, 4, 3));
}

std::vector<std::uint8_t> SmallDc6() { return testing::ExpectedDc6(fixtures::PatternPicture(5, 4, 3), false, 0); }

// For a missing file Windows returns a value with all bits set. The hidden-bit checks below then
// fail instead of passing by accident.
DWORD Attributes(const std::filesystem::path& path) { return ::GetFileAttributesW(path.c_str()); }

TEST(WindowsFiles, DeviceNamesAreRefusedAsInputsWithoutOpeningTheDevice) {
  ScratchFolder folder;
  // The folder must exist, or the refusal of "sub\\lpt1.pcx" could be put down to a missing
  // folder.
  std::filesystem::create_directory(folder / "sub");
  for (const char* name : {"con", "NUL.pcx", "aux.dc6", "com1.pcx", "sub\\lpt1.pcx", "prn .json"}) {
    const testing::RunResult run = folder.Run({name});
    EXPECT_EQ(run.output, Banner() + ErrorReport(std::string("File not found ") + name + "\n", kReservedReason));
    EXPECT_EQ(run.exit_status, 1);
  }
  // As a palette the same.
  folder.Write("sprite.pcx", SmallPcx());
  // The input itself is good here, so the refusal can come from the palette name alone. The name
  // check below also shows that no sprite.dc6 was left behind.
  EXPECT_EQ(folder.Run({"sprite.pcx", "-pal", "nul.pal"}).output,
            Banner() + ErrorReport("Palette file not found nul.pal\n", kReservedReason));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"sprite.pcx", "sub"}));
}

TEST(WindowsFiles, DeviceNamesAreRefusedAsOutputs) {
  ScratchFolder folder;
  for (const char* name : {"nul.dc6", "CON.pcx", "com9.json"}) {
    try {
      // The refusal may come from opening, writing or committing; all three are inside the try, so
      // the test does not depend on which.
      AtomicFileSink sink(folder / name);
      sink.Put(1);
      sink.Commit();
      ADD_FAILURE() << name << " was written";
    } catch (const FatalErrorReport& error) {
      // The sink was given a full path and must report it in full, not just the device name.
      EXPECT_EQ(error.what(), "Cannot write " + std::string(folder / name) + "\n");
      EXPECT_EQ(error.detail(), kReservedReason);
    }
  }
  EXPECT_TRUE(folder.Names().empty());
}

TEST(WindowsFiles, BothSlashesSeparateFolders) {
  ScratchFolder folder;
  // The dot in the folder's name is the trap: cutting "a.b\\noext" at its last dot would give
  // a.dc6, which the final check rules out.
  std::filesystem::create_directory(folder / "a.b");
  std::filesystem::create_directory(folder / "a.b" / "sub");
  folder.Write("a.b\\noext", SmallPcx());
  folder.Write("a.b\\sub\\sprite.pcx", SmallPcx());
  // The dot of the folder's name is no extension of the file.
  testing::RunResult run = folder.Run({"a.b\\noext"});
  EXPECT_EQ(run.output, Banner() + "Image Size: 5 x 4 Subdivides: 1\nWrote a.b\\noext.dc6....\n");
  EXPECT_EQ(folder.Read("a.b/noext.dc6"), SmallDc6());
  // One path mixes both separators, and the output must land in the same inner folder.
  run = folder.Run({"a.b/sub\\sprite.pcx"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(folder.Read("a.b/sub/sprite.dc6"), SmallDc6());
  EXPECT_FALSE(folder.Exists("a.dc6"));
}

TEST(WindowsFiles, ASheetMadeFromAnotherFolderRebuildsFromThere) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "sub");
  folder.Write("sub/frames.dc6", SmallDc6());
  ASSERT_EQ(folder.Run({"sub\\frames.dc6", "-sheet"}).exit_status, 0);
  const std::vector<std::uint8_t> manifest = folder.Read("sub/frames.json");
  const std::string text(manifest.begin(), manifest.end());
  // The sheet is named without its folder, so it is found relative to the manifest and not to the
  // folder the program runs in.
  EXPECT_NE(text.find("\"sheet\": \"frames.pcx\""), std::string::npos) << text;
  EXPECT_EQ(text.find('\\'), std::string::npos) << "no backslash is stored: " << text;

  // Moving the first file away means that frames.dc6 can exist again only if the rebuild writes
  // it. The moved copy then serves as the reference.
  std::filesystem::rename(folder / "sub/frames.dc6", folder / "sub/original.dc6");
  const testing::RunResult rebuilt = folder.Run({"sub\\frames.json"});
  EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.output;
  EXPECT_EQ(folder.Read("sub/frames.dc6"), folder.Read("sub/original.dc6"));
}

TEST(WindowsFiles, DriveLettersAndNonAsciiNamesReachTheFile) {
  ScratchFolder folder;
  // The name is spelled as UTF-8 bytes, so it does not depend on the encoding of the source or on
  // the system's code page.
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC sprite.pcx";  // "日本 sprite.pcx"
  folder.Write(name, SmallPcx());
  const std::string absolute = std::string(folder / name);
  // Without a drive letter in front the run would not test what it is meant to, so the test stops
  // here.
  ASSERT_TRUE(absolute.size() > 2 && absolute[1] == ':') << absolute;
  const testing::RunResult run = folder.Run({absolute});
  // Dropping the 4 characters of ".pcx" gives the output path, which is printed as absolute
  // because the input was.
  const std::string written = absolute.substr(0, absolute.size() - 4) + ".dc6";
  EXPECT_EQ(run.output, Banner() + "Image Size: 5 x 4 Subdivides: 1\nWrote " + written + "....\n");
  EXPECT_EQ(folder.Read("\xE6\x97\xA5\xE6\x9C\xAC sprite.dc6"), SmallDc6());
}

TEST(WindowsFiles, AReadOnlyFileIsNotReplaced) {
  ScratchFolder folder;
  folder.Write("sprite.pcx", SmallPcx());
  folder.WriteText("sprite.dc6", "kept");
  // The attribute is set back to normal after the run, since Windows will not delete a read-only
  // file when the folder is cleared.
  ASSERT_TRUE(::SetFileAttributesW((folder / "sprite.dc6").c_str(), FILE_ATTRIBUTE_READONLY));
  const testing::RunResult run = folder.Run({"sprite.pcx"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Cannot write sprite.dc6\n", testing::SystemReason(EACCES)));
  ::SetFileAttributesW((folder / "sprite.dc6").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(folder.Read("sprite.dc6"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
  // The list also shows that the failed run left no work file behind.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"sprite.dc6", "sprite.pcx"}));
}

TEST(WindowsFiles, AFileHeldOpenByAnotherProgramIsNotHalfWritten) {
  ScratchFolder folder;
  folder.Write("sprite.pcx", SmallPcx());
  folder.WriteText("sprite.dc6", "kept");
  // Held as an editor may hold it: no sharing at all.
  HANDLE held = ::CreateFileW((folder / "sprite.dc6").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // If the handle could not be opened, nothing would block the replacement and the run would prove
  // nothing.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle stays open for the whole run and is closed before the file is read back, because
  // with no sharing it would block the test's own read as well.
  const testing::RunResult run = folder.Run({"sprite.pcx"});
  ::CloseHandle(held);
  // The reason must be Windows' own text for a sharing violation, not a general access error.
  EXPECT_EQ(run.output, Banner() + ErrorReport("Cannot write sprite.dc6\n",
                                        platform::ErrorText(ERROR_SHARING_VIOLATION) + "\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Read("sprite.dc6"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"sprite.dc6", "sprite.pcx"}));
}

TEST(WindowsFiles, AReplacedFileKeepsItsAttributesAndANewOneIsNotHidden) {
  ScratchFolder folder;
  folder.Write("sprite.pcx", SmallPcx());
  ASSERT_EQ(folder.Run({"sprite.pcx"}).exit_status, 0);
  EXPECT_EQ(Attributes(folder / "sprite.dc6") & FILE_ATTRIBUTE_HIDDEN, 0u) << "the hidden work file's attribute stays behind";

  // Hiding the finished file makes the second run replace a file whose attributes can be
  // recognised afterwards.
  ASSERT_TRUE(::SetFileAttributesW((folder / "sprite.dc6").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(folder.Run({"sprite.pcx"}).exit_status, 0);
  // Only these two bits are compared, as Windows may set others, such as the archive bit, by
  // itself.
  EXPECT_EQ(Attributes(folder / "sprite.dc6") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(folder.Read("sprite.dc6"), SmallDc6());
}

// While it is written the file has a hidden name beside the final one, and
// nothing else can open it (it is shared with no one, and marked for removal
// should the process end first); once published, only the final name is left.
TEST(WindowsFiles, TheHiddenFileIsNoOnesUntilPublished) {
  ScratchFolder folder;
  {
    AtomicFileSink sink(folder / "out.dc6");
    sink.Write(ByteView(reinterpret_cast<const std::uint8_t*>("bytes"), 5));
    // Flushing before the look at the folder makes sure the bytes are not just waiting in the
    // sink's buffer.
    sink.Flush();
    const std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].starts_with(".tilecast-")) << names[0];
    // This open grants every kind of sharing, so if it fails the cause is the sink's own handle
    // and not the terms asked for here.
    HANDLE other = ::CreateFileW((folder / names[0]).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another program could read the file half-written";
    // If the open does succeed, the handle is closed so that it cannot also disturb the commit.
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    sink.Commit();
  }
  // Checked after the sink is gone, so its destructor must neither remove the published file nor
  // leave the hidden one.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.dc6"});
  EXPECT_EQ(folder.Read("out.dc6"), (std::vector<std::uint8_t>{'b', 'y', 't', 'e', 's'}));
}

TEST(WindowsFiles, AFolderInTheWayIsNamed) {
  ScratchFolder folder;
  folder.Write("sprite.pcx", SmallPcx());
  // The folder has the exact name of the output, so the file cannot be put in place and the report
  // must give that as the reason.
  std::filesystem::create_directory(folder / "sprite.dc6");
  EXPECT_EQ(folder.Run({"sprite.pcx"}).output, Banner() + ErrorReport("Cannot write sprite.dc6\n", "It is a folder\n"));
}

}  // namespace
}  // namespace tilecast
