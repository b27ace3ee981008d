/*
 * Checks which DC6 files the reader accepts and with what message it refuses the rest. Tests build
 * small files in memory, damage 32-bit fields where needed and pass the bytes to Refusal, which
 * runs both ReadDc6Facts and GetFileInfoDC6 and expects the same outcome from the two. An empty
 * string means the file was accepted, and the loaded facts can then be examined.
 */
#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/exact_pieces.h"

namespace tilecast {
namespace {

using fixtures::AppendU32;
using fixtures::BuildDc6;
using fixtures::ByteList;
using fixtures::Dc6Block;

// The caller's loaded is assigned only when GetFileInfoDC6 returns, so after a refusal it still
// holds what was passed in.
std::string Refusal(const ByteList& file, LoadedDc6& loaded) {
  // The reader of the plain path, each piece it asks for in an allocation of its own, refuses alike.
  std::string in_pieces;
  try {
    fixtures::ExactPieceSource input(file);
    ReadDc6Facts(input);
  } catch (const FatalErrorReport& error) {
    in_pieces = error.what();
  }
  try {
    loaded = GetFileInfoDC6(file);
  } catch (const FatalErrorReport& error) {
    EXPECT_EQ(in_pieces, error.what());
    return error.what();
  }
  EXPECT_EQ(in_pieces, "");
  return "";
}

std::string Refusal(const ByteList& file) {
  LoadedDc6 loaded;
  return Refusal(file, loaded);
}

// Overwrites four existing bytes, lowest first: 1000 goes in as E8 03 00 00. The file is never
// lengthened.
void SetU32(ByteList& file, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

const Dc6Block kSmallBlock = {2, 1, 0, 0, {0x02, 5, 6, 0x80}};

TEST(GetFileInfoDC6, TestsVersionFirstThenTheBlockCount) {
  ByteList version5 = BuildDc6({kSmallBlock}, 5);
  SetU32(version5, 20, 0);
  EXPECT_EQ(Refusal(version5), "GetFileInfoDC6: dc6 file is not version 6\n");
  EXPECT_EQ(Refusal({6, 0, 0}), "DC6 file is truncated or corrupt\n");
  EXPECT_EQ(Refusal({5, 0, 0, 0, 1}), "GetFileInfoDC6: dc6 file is not version 6\n") << "short, wrong version";
  EXPECT_EQ(Refusal({6, 0, 0, 0, 1}), "DC6 file is truncated or corrupt\n") << "short, right version";

  // A count of 1025 would need a 4100-byte table, far more than this file has, yet the count
  // message is expected: the count is tested before the table's extent.
  for (std::uint32_t count : {0u, 1025u, 0xFFFFFFFFu}) {
    ByteList file = BuildDc6({kSmallBlock});
    SetU32(file, 20, count);
    EXPECT_EQ(Refusal(file), "DC6 file has invalid number of blocks\n") << count;
  }
  EXPECT_EQ(Refusal(BuildDc6(std::vector<Dc6Block>(1024, kSmallBlock))), "");
}

TEST(GetFileInfoDC6, RefusesStructuresThatLeaveTheFile) {
  const ByteList good = BuildDc6({kSmallBlock});
  ASSERT_EQ(Refusal(good), "");
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // In the good file the block starts at 28 and its stream at 60, so the end is 60 + 4 + 3 = 67.
  // An offset of 67 - 31 = 36 leaves one byte too few for the 32-byte header, and a length of 8
  // reaches 68.
  const Case cases[] = {
      {"offset table past the end", 20, 100},
      {"block offset past the end", 24, 1000},
      {"block header cut by the end", 24, static_cast<std::uint32_t>(good.size() - 31)},
      {"negative offset", 24, 0xFFFFFFF0u},
      {"negative width", 28 + 4, 0xFFFFFFFFu},
      {"negative height", 28 + 8, 0xFFFFFFFFu},
      {"negative length", 28 + 28, 0x80000000u},
      {"a length of -2, whose stream would end before it starts", 28 + 28, 0xFFFFFFFEu},
      {"stream past the end", 28 + 28, 8},
  };
  for (const Case& c : cases) {
    ByteList file = good;
    SetU32(file, c.offset, c.value);
    EXPECT_EQ(Refusal(file), "DC6 file is truncated or corrupt\n") << c.what;
  }
  ByteList no_trailer(good.begin(), good.end() - 3);
  EXPECT_EQ(Refusal(no_trailer), "") << "a missing trailer is not an error";
}

TEST(GetFileInfoDC6, FillsTheDc6Facts) {
  LoadedDc6 state;
  ByteList file = BuildDc6({kSmallBlock, kSmallBlock}, 6, 0xCD);
  ASSERT_EQ(Refusal(file, state), "");
  EXPECT_EQ(state.block_count, 2);
  EXPECT_EQ(state.termination, (std::array<int, 4>{205, 205, 205, 205}));
  EXPECT_FALSE(state.has_offsets);
  // The block is a view into file's own storage, at 24 + 2 * 4 = 32, so file must outlive state.
  EXPECT_EQ(state.blocks[0].data(), file.data() + 32);
  // Any other field may hold anything.
  for (std::size_t offset : {4u, 8u, 16u}) SetU32(file, offset, 0xDEADBEEF);
  EXPECT_EQ(Refusal(file), "");

  for (const auto& [x, y, index] : {std::tuple{0, -3, 1}, {7, 0, 0}, {7, 0, 1}}) {
    std::vector<Dc6Block> blocks(3, kSmallBlock);
    blocks[static_cast<std::size_t>(index)].offset_x = x;
    blocks[static_cast<std::size_t>(index)].offset_y = y;
    LoadedDc6 offsets;
    // The built file is a temporary that is gone after this statement, so only the flag may be
    // read from offsets below.
    ASSERT_EQ(Refusal(BuildDc6(blocks), offsets), "");
    EXPECT_TRUE(offsets.has_offsets) << x << "," << y << " in block " << index;
  }
}

TEST(GetFileInfoDC6, FindsBlocksThroughTheTableOnly) {
  // One block right behind a one-entry table, at offset 28, listed twice.
  ByteList file = BuildDc6({kSmallBlock});
  // Keeps the header up to the count; a new count and two entries then put the block at 20 + 4 + 8
  // = 32.
  ByteList two(file.begin(), file.begin() + 20);
  AppendU32(two, 2);
  AppendU32(two, 32);
  AppendU32(two, 32);
  two.insert(two.end(), file.begin() + 28, file.end());
  LoadedDc6 state;
  ASSERT_EQ(Refusal(two, state), "");
  EXPECT_EQ(state.blocks[0].data(), state.blocks[1].data());
}

}  // namespace
}  // namespace tilecast
