// The run's record refuses a name another, earlier input holds, however it is
// spelled, while that input's file has no name yet.
#include "common/run_record.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "platform/path_rules.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

// The reason of the refusal, or "" when the name is held for the writer.
std::string ClaimReason(RunRecord& record, const std::string& name, std::size_t writer, const std::string& input) {
  try {
    record.Claim(name, writer, input);
    return "";
  } catch (const FatalErrorReport& error) {
    return error.what() + error.detail();
  }
}

TEST(RunRecord, ANameHeldByAnEarlierInputIsRefusedHoweverSpelled) {
  const testing::ScratchFolder folder;
  std::filesystem::create_directory(folder / "sub");
  const std::string plain = folder / "f.dc6";
  struct Case {
    std::string second;
    bool refused;
  };
  const Case cases[] = {
      {plain, true},
      {folder / "./f.dc6", true},
      {folder / "sub/../f.dc6", true},
      {folder / "F.DC6", platform::kNativePathStyle == platform::PathStyle::kWindows},
      {folder / "g.dc6", false},
      {folder / "sub/f.dc6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    RunRecord record;
    ASSERT_EQ(ClaimReason(record, plain, 0, "f.pcx"), "");
    const std::string reason = ClaimReason(record, c.second, 1, "f.png");
    if (c.refused)
      EXPECT_EQ(reason, "Cannot write " + c.second + "\nAn earlier input of this run, f.pcx, wrote it; nothing of f.png is written\n");
    else
      EXPECT_EQ(reason, "");
  }
}

TEST(RunRecord, OnlyAnEarlierInputThatKeepsItsNameHoldsIt) {
  const testing::ScratchFolder folder;
  const std::string name = folder / "f.dc6";
  {
    // A later input's name does not stop an earlier one, nor an input's own.
    RunRecord record;
    ASSERT_EQ(ClaimReason(record, name, 3, "late.pcx"), "");
    EXPECT_EQ(ClaimReason(record, name, 1, "early.pcx"), "");
    EXPECT_EQ(ClaimReason(record, name, 1, "early.pcx"), "");
  }
  {
    // An input that wrote nothing gives its names back.
    RunRecord record;
    ASSERT_EQ(ClaimReason(record, name, 0, "failed.pcx"), "");
    record.Release(0);
    EXPECT_EQ(ClaimReason(record, name, 1, "next.pcx"), "");
  }
}

TEST(RunRecord, AFileAnOutputFreesIsKnownNoLonger) {
  const testing::ScratchFolder folder;
  folder.WriteText("source.dc6", "old");
  folder.WriteText("kept.dc6", "old");
  const std::string source = folder / "source.dc6", kept = folder / "kept.dc6";
  std::filesystem::create_hard_link(folder / "kept.dc6", folder / "other-name.dc6");
  RunRecord record;
  record.AddRead(source, 0, true);
  // A file of one name is freed by the output that replaces it; one with another name lives on.
  const std::optional<platform::FileIdentity> freed = record.Claim(source, 0, "sprite.json");
  ASSERT_TRUE(freed.has_value());
  EXPECT_FALSE(record.Claim(kept, 0, "sprite.json").has_value());
  // The identity reached by a name of its own (a file the system might have
  // given the freed one's identity), in a folder the record has not read yet.
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::create_hard_link(folder / "source.dc6", folder / "sub/same-identity.dc6");
  const std::string same = folder / "sub/same-identity.dc6";
  EXPECT_EQ(ClaimReason(record, same, 1, "later.pcx"),
            "Cannot write " + same + "\nIt is " + source + ", which this run reads; nothing of later.pcx is written\n");
  // Once the output is in place the old file's identity may be a new file's: it stands for nothing.
  record.Settle({}, {*freed}, 0, "sprite.json");
  EXPECT_EQ(ClaimReason(record, same, 2, "later.pcx"), "");
}

TEST(RunRecord, AFileAnInputReplacesIsKnownNoLongerOnceItsFilesAreInPlace) {
  const testing::ScratchFolder folder;
  folder.WriteText("source.dc6", "old");
  const std::string source = folder / "source.dc6";
  RunRecord record;
  record.AddRead(source, 0, true);
  {
    InputFiles files(record, 0, "sprite.json");
    const std::unique_ptr<OutputFile> output = files.Create(source, 0);
    // Another name of the old file, in a folder the record has not read yet:
    // the identity a new file might be given once the old one is gone.
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_hard_link(folder / "source.dc6", folder / "sub/same-identity.dc6");
    output->Write(ByteView(reinterpret_cast<const std::uint8_t*>("new"), 3));
    output->Commit();
    files.Commit();
  }
  EXPECT_EQ(folder.Read("source.dc6"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(ClaimReason(record, folder / "sub/same-identity.dc6", 1, "later.pcx"), "");
}

}  // namespace
}  // namespace tilecast
