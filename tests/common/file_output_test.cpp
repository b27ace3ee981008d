/*
 * Checks that a file sink leaves the old file alone until Commit and cleans up after itself when
 * dropped or when it fails. The folder's listing is compared as well as the contents, so a
 * leftover temporary file would be noticed.
 */
#include "common/file_output.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

TEST(AtomicFileSink, ReplacesOnlyOnCommit) {
  testing::ScratchFolder folder;
  folder.WriteText("out", "old");
  {
    AtomicFileSink sink(folder / "out");
    sink.Write(ByteView(reinterpret_cast<const std::uint8_t*>("new bytes"), 9));
    // Even bytes that have been flushed must not show under the final name before Commit.
    sink.Flush();
    EXPECT_EQ(folder.Read("out"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "a dropped sink leaves no temporary file";
  {
    AtomicFileSink sink(folder / "out");
    sink.Write(ByteView(reinterpret_cast<const std::uint8_t*>("new"), 3));
    sink.Commit();
  }
  EXPECT_EQ(folder.Read("out"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"});
}

TEST(AtomicFileSink, ReportsAFolderInTheWay) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder / "out.pcx");
  try {
    // The sink is built inside the try, so the error may come from opening, writing or committing.
    AtomicFileSink sink(folder / "out.pcx");
    sink.Put(1);
    sink.Commit();
    ADD_FAILURE();
  } catch (const FatalErrorReport& error) {
    EXPECT_EQ(error.what(), "Cannot write " + (folder / "out.pcx").string() + "\n");
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.pcx"});
}

}  // namespace
}  // namespace tilecast
