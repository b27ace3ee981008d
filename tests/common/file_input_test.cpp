#include "common/file_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/fixture_bytes.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

TEST(LoadFileData, ReturnsTheWholeFileOrNothing) {
  testing::ScratchFolder folder;
  folder.Write("empty", {});
  std::vector<std::uint8_t> bytes(768);
  // Steps of 7 visit all 256 byte values before repeating, so bytes shifted by less than 256
  // places do not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  folder.Write("palette", bytes);

  EXPECT_FALSE(LoadFileData(folder / "empty"));
  EXPECT_FALSE(LoadFileData(folder / "missing"));
  EXPECT_FALSE(LoadFileData(folder.path()));  // a folder has no content to load
  const std::optional<Bytes> loaded = LoadFileData(folder / "palette");
  // Stops the test here if nothing was loaded, since the next line dereferences the optional.
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::equal(loaded->begin(), loaded->end(), bytes.begin(), bytes.end()));
}

using fixtures::ByteList;

ByteList Counting(std::size_t count) {
  ByteList bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

TEST(FileWindow, HandsOutTheBytesAskedForFromAnyOffset) {
  testing::ScratchFolder folder;
  const ByteList content = Counting(100000);
  folder.Write("in.bin", content);
  const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Size(), content.size());
  // Forward, back, across the read-ahead, past the end.
  for (const auto& [offset, count] : {std::pair<std::size_t, std::size_t>{0, 32},
                                      {70000, 20000},
                                      {5, 3},
                                      {16380, 10},
                                      {99990, 50},
                                      {100000, 4},
                                      {200000, 4}}) {
    const ByteView got = window->Read(offset, count);
    // The offset is compared first because the sizes are unsigned: 100000 - 200000 would wrap to a
    // huge count. At offset 99990 a request for 50 bytes yields 10, and from 100000 on the view is
    // empty.
    const std::size_t expected = offset >= content.size() ? 0 : std::min(count, content.size() - offset);
    ASSERT_EQ(got.size(), expected) << offset;
    // The start is held to the end of the content, since an iterator 200000 bytes in would be
    // invalid even with nothing to compare.
    EXPECT_TRUE(std::equal(got.begin(), got.end(),
                           content.begin() + static_cast<std::ptrdiff_t>(std::min(offset, content.size()))))
        << offset;
  }
}

// The ways the readers walk a file forward: a small header, then what it
// announces from the header's end; a piece, then the next piece from where
// the reader stopped within it; requests larger than the window. Each byte
// is read from the file once, and every view holds the file's bytes.
TEST(FileWindow, AForwardPassReadsEachByteOnce) {
  const std::size_t window_size = FileWindow::kWindow;
  struct Walk {
    const char* name;
    std::size_t header, body;  // each step: `header` bytes, then `body` from the header's end
  };
  for (const Walk& walk : {Walk{"blocks of a header and data", 32, 63000}, Walk{"blocks larger than the window", 32,
                                                                                 window_size + 4321},
                           Walk{"pieces asked again from where a reader stopped", 0, 256 << 10}}) {
    testing::ScratchFolder folder;
    const ByteList content = Counting(5 * window_size + 777);
    folder.Write("in.bin", content);
    const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
    ASSERT_TRUE(window);
    std::size_t at = 0;
    while (at < content.size()) {
      // A view lasts until the next request: each is checked at once.
      const auto holds_file = [&](ByteView view, std::size_t from) {
        return std::equal(view.begin(), view.end(), content.begin() + static_cast<std::ptrdiff_t>(from));
      };
      const std::size_t header = window->Read(at, walk.header).size();
      ASSERT_TRUE(holds_file(window->Read(at, walk.header), at)) << walk.name << " at " << at;
      const ByteView body = window->Read(at + header, walk.body);
      ASSERT_FALSE(body.empty()) << walk.name;
      ASSERT_TRUE(holds_file(body, at + header)) << walk.name << " at " << at + header;
      // A reader of pieces uses some of each; a reader of blocks all of it.
      at += header + (walk.header == 0 ? body.size() * 2 / 5 + 1 : body.size());
    }
    EXPECT_EQ(window->BytesRead(), content.size()) << walk.name;
  }
}

// Bytes read aside (a header far ahead, a palette at the end) come from the
// window where it holds them and leave it where it is otherwise.
TEST(FileWindow, ReadingAsideLeavesTheWindowInPlace) {
  testing::ScratchFolder folder;
  const ByteList content = Counting(3 * FileWindow::kWindow);
  folder.Write("in.bin", content);
  const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
  ASSERT_TRUE(window);
  const auto holds_file = [&](ByteView view, std::size_t from) {
    return std::equal(view.begin(), view.end(), content.begin() + static_cast<std::ptrdiff_t>(from));
  };
  ASSERT_TRUE(holds_file(window->Read(0, 32), 0));
  EXPECT_EQ(window->BytesRead(), FileWindow::kWindow);
  for (const std::size_t far : {2 * FileWindow::kWindow + 5, content.size() - 769, std::size_t{1000}})
    ASSERT_TRUE(holds_file(window->ReadAside(far, 769), far)) << far;
  EXPECT_EQ(window->BytesRead(), FileWindow::kWindow + 2 * 769);
  ASSERT_TRUE(holds_file(window->Read(32, FileWindow::kWindow - 32), 32));
  EXPECT_EQ(window->BytesRead(), FileWindow::kWindow + 2 * 769);
  EXPECT_TRUE(window->ReadAside(content.size(), 4).empty());
}

TEST(FileWindow, RefusesWhatLoadFileDataRefuses) {
  testing::ScratchFolder folder;
  folder.Write("empty.bin", {});
  ErrorDetail reason;
  EXPECT_FALSE(FileWindow::Open((folder / "empty.bin").string(), &reason));
  EXPECT_EQ(reason.text, "The file is empty\n");
  EXPECT_FALSE(FileWindow::Open((folder / "missing.bin").string(), &reason));
  EXPECT_FALSE(FileWindow::Open(folder.path().string(), &reason));
  // All the calls share one reason object, so this also shows that the text of the empty file has
  // been replaced.
  EXPECT_EQ(reason.text, "It is a folder\n");
}

// A file cut short after it was opened: the bytes it no longer holds give an
// error report (a mapped file would have raised SIGBUS here).
TEST(FileWindow, AFileCutShortWhileReadGivesAnErrorNotASignal) {
  testing::ScratchFolder folder;
  folder.Write("in.bin", Counting(3 * FileWindow::kWindow));
  const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Read(0, 1000).size(), 1000u);
  std::filesystem::resize_file(folder / "in.bin", 50000);
  EXPECT_EQ(window->Read(10000, 1000).size(), 1000u);  // still in the file
  try {
    window->Read(2 * FileWindow::kWindow, 1000);
    FAIL() << "a read past the new end was served";
  } catch (const FatalErrorReport& error) {
    EXPECT_STREQ(error.what(), ("File not found " + (folder / "in.bin").string() + "\n").c_str());
  }
}

// The whole file read into the caller's memory: what the window holds is
// copied, the rest read straight from the file in pieces side by side, each
// byte once; a file cut short since it was opened gives the error report Read gives.
TEST(FileWindow, ReadIntoTakesWhatTheWindowHoldsAndTheRestFromTheFile) {
  testing::ScratchFolder folder;
  const ByteList content = Counting(9 * FileWindow::kWindow + 321);  // pieces of 4 MiB, the last one short
  folder.Write("in.bin", content);
  for (const std::size_t peeked : {std::size_t{0}, std::size_t{32}}) {
    const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
    ASSERT_TRUE(window);
    if (peeked > 0) {
      ASSERT_EQ(window->Read(0, peeked).size(), peeked);  // a header looked at first
    }
    const Bytes all = ReadAllBytes(*window);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), content.begin(), content.end())) << peeked;
    EXPECT_EQ(window->BytesRead(), content.size()) << peeked;
  }
  const std::unique_ptr<FileWindow> window = FileWindow::Open((folder / "in.bin").string());
  ASSERT_TRUE(window);
  std::filesystem::resize_file(folder / "in.bin", 50000);
  try {
    ReadAllBytes(*window);
    FAIL() << "a file cut short was read whole";
  } catch (const FatalErrorReport& error) {
    EXPECT_STREQ(error.what(), ("File not found " + (folder / "in.bin").string() + "\n").c_str());
  }
}

}  // namespace
}  // namespace tilecast
