// The compression engines behind zlib streams (PNG image data, Aseprite cels). Both speak zlib streams
// (header, deflate data, Adler-32): ISA-L's igzip, several times faster, where
// the build has it, and zlib, the portable form, everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tilecast::zstream {

enum class Engine { kIsal, kZlib };

// The engines this build holds, the one the program uses first.
const std::vector<Engine>& AvailableEngines();
inline Engine DefaultEngine() { return AvailableEngines().front(); }
const char* EngineName(Engine engine);

// Where a deflater hands its compressed bytes, piece by piece.
class CompressedSink {
 public:
  virtual ~CompressedSink() = default;
  virtual void TakeCompressed(ByteView bytes) = 0;
};

// A sink that appends what it is given to `bytes`.
class AppendingSink final : public CompressedSink {
 public:
  explicit AppendingSink(Bytes& bytes) : bytes_(bytes) {}
  void TakeCompressed(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

 private:
  Bytes& bytes_;
};

class Deflater {
 public:
  virtual ~Deflater() = default;
  // Compresses all of `input`, handing out compressed bytes as they come;
  // `finish` ends the stream (its last bytes and the checksum go out too).
  virtual void Compress(ByteView input, bool finish, CompressedSink& out) = 0;
};

// The compressed form of one block of a stream deflated in blocks side by
// side: raw deflate data (no header, no checksum) at the engine's level for
// pictures, primed with `history` (the stream's data just before the block,
// at most 32 KiB), ended on a byte boundary by a full flush, or as the
// stream's end when `last`. Blocks so made, one after another, are one
// stream. The bytes replace what `out` held (its storage is used again).
void DeflateBlock(Engine engine, ByteView history, ByteView data, bool last, Bytes& out);
void ZlibDeflateBlock(ByteView history, ByteView data, bool last, Bytes& out);
void IsalDeflateBlock(ByteView history, ByteView data, bool last, Bytes& out);

// The most history a block is primed with: deflate's window.
inline constexpr std::size_t kDeflateWindow = std::size_t{32} << 10;

// The Adler-32 that ends a zlib stream, continued from `adler` (1 to begin);
// and that of two stretches of data from the sums of each.
std::uint32_t Adler32(std::uint32_t adler, ByteView bytes);
std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

// A new zlib stream at the engine's level chosen for pictures.
// Throws std::bad_alloc when the engine's state cannot be had.
std::unique_ptr<Deflater> NewDeflater(Engine engine);

// A whole zlib stream of `input` into `out` (what it held replaced, its
// storage used again): the bytes NewDeflater(engine) makes of it, the
// engine's memory kept by the thread from stream to stream.
void DeflateWhole(Engine engine, ByteView input, Bytes& out);
// The thread's own deflater of each engine, begun anew for a stream.
Deflater& ThreadIsalDeflater();
Deflater& ThreadZlibDeflater();

struct InflateStep {
  std::size_t consumed = 0;  // input bytes used
  std::size_t produced = 0;  // output bytes written
  bool ended = false;        // the stream's end and checksum were read and found right
  std::string error;         // what is wrong with the stream; empty when nothing is
  bool wrong_checksum = false;  // the error is the Adler-32's: the data ended, unlike what it sums
};

class Inflater {
 public:
  virtual ~Inflater() = default;
  // Inflates from `input` into `output` until one of them runs out or the stream ends.
  virtual InflateStep Inflate(ByteView input, std::span<std::uint8_t> output) = 0;
};

std::unique_ptr<Inflater> NewInflater(Engine engine);

// The CRC-32 of PNG chunks (that of zlib and gzip), continued from `crc` (0 to begin).
std::uint32_t Crc32(std::uint32_t crc, ByteView bytes);

// The engines' own forms, each built only where its library is.
std::unique_ptr<Deflater> NewZlibDeflater();
std::unique_ptr<Inflater> NewZlibInflater();
std::unique_ptr<Deflater> NewIsalDeflater();
std::unique_ptr<Inflater> NewIsalInflater();

}  // namespace tilecast::zstream
