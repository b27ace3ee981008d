// The compression engines: whatever one deflates, every engine and zlib's own
// one-call inflate read back; damaged and cut streams are found; the CRC is PNG's.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/deflate_engine.h"

namespace tilecast::zstream {
namespace {

class Collect final : public CompressedSink {
 public:
  void TakeCompressed(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  Bytes bytes_;
};

// Runs, noise and a long flat stretch: every kind of deflate block.
Bytes MixedInput(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes input(size);
  for (std::size_t i = 0; i < size; ++i)
    input[i] = i % 5000 < 1500 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 700);
  return input;
}

// Deflated by `engine`, the input handed over in pieces of `piece` bytes.
Bytes Deflate(Engine engine, const Bytes& input, std::size_t piece) {
  const std::unique_ptr<Deflater> deflater = NewDeflater(engine);
  Collect out;
  std::size_t at = 0;
  do {
    const std::size_t count = std::min(piece, input.size() - at);
    deflater->Compress(ByteView(input).subspan(at, count), at + count == input.size(), out);
    at += count;
  } while (at < input.size());
  return out.bytes_;
}

// Inflated by `engine`, the stream handed over in pieces of `piece` bytes and
// the output taken in pieces of 1000; the error, if any, is the result.
std::string Inflate(Engine engine, const Bytes& stream, std::size_t piece, Bytes& out) {
  const std::unique_ptr<Inflater> inflater = NewInflater(engine);
  std::size_t at = 0;
  for (int stalls = 0; stalls < 3;) {
    std::uint8_t room[1000];
    const ByteView given = ByteView(stream).subspan(at, std::min(piece, stream.size() - at));
    const InflateStep step = inflater->Inflate(given, room);
    out.insert(out.end(), room, room + step.produced);
    at += step.consumed;
    if (!step.error.empty()) return step.error;
    if (step.ended) return "";
    stalls = step.consumed == 0 && step.produced == 0 ? stalls + 1 : 0;
  }
  return "cut";
}

Bytes ZlibUncompress(const Bytes& stream, std::size_t size) {
  Bytes out(size);
  uLongf length = size;
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

TEST(DeflateEngines, EveryEngineReadsWhatEveryEngineWrites) {
  const Bytes inputs[] = {Bytes{}, Bytes{42}, MixedInput(100000, 1), MixedInput(3 << 20, 2)};
  for (const Engine writer : AvailableEngines()) {
    for (const Bytes& input : inputs) {
      for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{777}}) {
        SCOPED_TRACE(std::string(EngineName(writer)) + " writes " + std::to_string(input.size()) + " bytes in pieces of " +
                     std::to_string(piece));
        const Bytes stream = Deflate(writer, input, piece);
        EXPECT_TRUE(ZlibUncompress(stream, input.size() + 1) == input) << "zlib's own reading";
        if (input.size() > 1000) {
          EXPECT_LT(stream.size(), input.size()) << "it compresses";
        }
        for (const Engine reader : AvailableEngines()) {
          SCOPED_TRACE(std::string("read by ") + EngineName(reader));
          Bytes out;
          EXPECT_EQ(Inflate(reader, stream, 4096, out), "");
          EXPECT_TRUE(out == input);
        }
      }
    }
  }
}

// The same input gives the same stream, whatever the pieces it comes in and
// wherever in memory the engine's state lies: many engines live at once, each
// state in other pages. A zero then a run: the run's first match is the byte
// that shows where a match finder looked.
TEST(DeflateEngines, TheStreamDependsOnlyOnTheInput) {
  constexpr std::size_t kLiveEngines = 256;
  for (const std::size_t size : {std::size_t{17}, std::size_t{20}, std::size_t{72}, std::size_t{5000}}) {
    Bytes input(size, 0x2C);
    input[0] = 0;
    for (const Engine engine : AvailableEngines()) {
      SCOPED_TRACE(std::string(EngineName(engine)) + ", " + std::to_string(size) + " bytes");
      const Bytes expected = Deflate(engine, input, input.size());
      for (const std::size_t piece : {std::size_t{1}, std::size_t{9}, std::size_t{16}})
        EXPECT_EQ(Deflate(engine, input, piece), expected) << "in pieces of " << piece;
      std::vector<std::unique_ptr<Deflater>> deflaters;
      for (std::size_t i = 0; i < kLiveEngines; ++i) deflaters.push_back(NewDeflater(engine));
      std::size_t differing = 0;
      for (const std::unique_ptr<Deflater>& deflater : deflaters) {
        Collect out;
        deflater->Compress(input, true, out);
        differing += out.bytes_ != expected ? 1 : 0;
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

// A thread's deflater used again gives each stream as a new deflater would,
// with nothing of the stream before it (a long one, then short ones, then
// the long one again), and whatever `out` held is replaced.
TEST(DeflateEngines, AWholeStreamFromTheThreadsDeflaterIsANewDeflatersStream) {
  const Bytes inputs[] = {MixedInput(300000, 3), Bytes{}, Bytes(20, 0x2C), MixedInput(5000, 4), MixedInput(300000, 3)};
  for (const Engine engine : AvailableEngines()) {
    Bytes out(7, 0xEE);
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(std::string(EngineName(engine)) + ", " + std::to_string(input.size()) + " bytes");
      DeflateWhole(engine, input, out);
      EXPECT_EQ(out, Deflate(engine, input, input.size() + 1));
    }
  }
}

// Blocks deflated on their own join into one zlib stream: each but the last
// ends on a byte boundary (a full flush), each is primed with the data before
// it, so that a block repeating that data costs little, and the Adler-32s of
// the blocks combine into that of the whole.
TEST(DeflateEngines, BlocksJoinIntoOneStream) {
  std::mt19937 random(8);
  Bytes first(5000);
  for (std::uint8_t& byte : first) byte = static_cast<std::uint8_t>(random());
  Bytes second = first;  // the first again, then a little more noise
  for (int i = 0; i < 100; ++i) second.push_back(static_cast<std::uint8_t>(random()));
  Bytes whole = first;
  whole.insert(whole.end(), second.begin(), second.end());
  for (const Engine engine : AvailableEngines()) {
    SCOPED_TRACE(EngineName(engine));
    Bytes opening(3, 7);  // what the bytes replace
    DeflateBlock(engine, {}, first, false, opening);
    Bytes closing;
    DeflateBlock(engine, first, second, true, closing);
    ASSERT_GE(opening.size(), 4u);
    EXPECT_TRUE(Bytes(opening.end() - 4, opening.end()) == (Bytes{0, 0, 0xFF, 0xFF})) << "no full flush at the end";
    EXPECT_LT(closing.size(), second.size() / 4) << "the block did not reach into the one before";
    Bytes stream = {0x78, 0x01};
    stream.insert(stream.end(), opening.begin(), opening.end());
    stream.insert(stream.end(), closing.begin(), closing.end());
    const std::uint32_t adler = Adler32Combine(Adler32(1, first), Adler32(1, second), second.size());
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    EXPECT_TRUE(ZlibUncompress(stream, whole.size()) == whole);
  }
  // Lengths past the sums' modulus (65521) combine as well.
  const Bytes longer = MixedInput(200000, 4);
  const ByteView all(longer);
  EXPECT_EQ(Adler32Combine(Adler32(1, all.first(70000)), Adler32(1, all.subspan(70000)), 130000), Adler32(1, all));
  EXPECT_EQ(Adler32(1, all), static_cast<std::uint32_t>(adler32(1, longer.data(), static_cast<uInt>(longer.size()))));
}

// The Adler-32 is zlib's for every length (the vector form's rounds and the
// bytes after its last whole vector), from any sum begun before, and where
// every byte is 255 and the sums grow fastest.
TEST(DeflateEngines, TheAdler32IsZlibs) {
  const Bytes mixed = MixedInput(300000, 5);
  const Bytes full(300000, 0xFF);
  const auto zlib_adler = [](std::uint32_t adler, ByteView bytes) {
    return static_cast<std::uint32_t>(adler32(adler, bytes.data(), static_cast<uInt>(bytes.size())));
  };
  const std::size_t lengths[] = {0, 1, 31, 32, 33, 63, 64, 100, 5535, 5536, 5537, 5552, 5568, 11072, 11105, 300000};
  const std::uint32_t starts[] = {1, 0xFFF0FFF0, 0x12345678 % 65521};
  for (const Bytes* input : {&mixed, &full})
    for (const std::size_t length : lengths)
      for (const std::uint32_t start : starts) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", begun from " << start
                                        << (input == &full ? ", all 255" : ""));
        const ByteView bytes = ByteView(*input).first(length);
        EXPECT_EQ(Adler32(start, bytes), zlib_adler(start, bytes));
        EXPECT_EQ(Adler32(start, ByteView(*input).subspan(7, length / 2)),
                  zlib_adler(start, ByteView(*input).subspan(7, length / 2)))
            << "from an odd address";
      }
}

TEST(DeflateEngines, DamagedAndCutStreamsAreFound) {
  const Bytes input = MixedInput(200000, 3);
  const Bytes good = Deflate(Engine::kZlib, input, input.size());
  Bytes bad_checksum = good;
  bad_checksum.back() ^= 1;
  Bytes bad_header = good;
  bad_header[1] ^= 1;  // the header's check bits no longer fit
  Bytes bad_method = good;
  bad_method[0] = 0x79;  // method 9, the check bits right for it
  bad_method[1] = 0x18;
  Bytes bad_data = good;
  bad_data[2] = 0xFF;  // a first block of the reserved type 3
  const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  for (const Engine engine : AvailableEngines()) {
    SCOPED_TRACE(EngineName(engine));
    Bytes out;
    EXPECT_EQ(Inflate(engine, bad_checksum, 4096, out), "incorrect data check");
    out.clear();
    EXPECT_EQ(Inflate(engine, bad_header, 4096, out), "incorrect header check");
    out.clear();
    EXPECT_EQ(Inflate(engine, bad_method, 1, out), "unknown compression method") << "the header a byte at a time";
    out.clear();
    EXPECT_NE(Inflate(engine, bad_data, 4096, out), "");
    out.clear();
    EXPECT_EQ(Inflate(engine, cut, 4096, out), "cut");
  }
}

TEST(DeflateEngines, TheCrcIsThatOfPngChunks) {
  const std::string check = "123456789";
  const ByteView text(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  EXPECT_EQ(Crc32(0, text), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, text.first(4)), text.subspan(4)), 0xCBF43926u) << "continued";
  EXPECT_EQ(Crc32(0xCBF43926u, {}), 0xCBF43926u) << "nothing added to it (IEND's data)";
  const Bytes large = MixedInput(1 << 20, 4);
  EXPECT_EQ(Crc32(0, large), crc32(0, large.data(), static_cast<uInt>(large.size())));
}

}  // namespace
}  // namespace tilecast::zstream
