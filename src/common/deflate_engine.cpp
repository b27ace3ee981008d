#include "common/deflate_engine.h"
#include "common/vector_state.h"

#include <zlib.h>

#include <limits>

#include <stdexcept>

#ifdef TILECAST_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace tilecast::zstream {

#ifndef TILECAST_HAVE_ISAL
namespace {

// One of zlib's checksums of `bytes`, continued from `sum`: zlib takes at most 4 GiB - 1 a call.
std::uint32_t InZlibPieces(uLong (*checksum)(uLong, const Bytef*, uInt), std::uint32_t sum, ByteView bytes) {
  while (bytes.size() > std::numeric_limits<uInt>::max()) {
    sum = static_cast<std::uint32_t>(checksum(sum, bytes.data(), std::numeric_limits<uInt>::max()));
    bytes = bytes.subspan(std::numeric_limits<uInt>::max());
  }
  return static_cast<std::uint32_t>(checksum(sum, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace
#endif

const std::vector<Engine>& AvailableEngines() {
#ifdef TILECAST_HAVE_ISAL
  static const std::vector<Engine> engines = {Engine::kIsal, Engine::kZlib};
#else
  static const std::vector<Engine> engines = {Engine::kZlib};
#endif
  return engines;
}

const char* EngineName(Engine engine) { return engine == Engine::kIsal ? "ISA-L" : "zlib"; }

std::unique_ptr<Deflater> NewDeflater(Engine engine) {
  return engine == Engine::kIsal ? NewIsalDeflater() : NewZlibDeflater();
}

std::unique_ptr<Inflater> NewInflater(Engine engine) {
  return engine == Engine::kIsal ? NewIsalInflater() : NewZlibInflater();
}

void DeflateBlock(Engine engine, ByteView history, ByteView data, bool last, Bytes& out) {
  if (engine == Engine::kIsal)
    IsalDeflateBlock(history, data, last, out);
  else
    ZlibDeflateBlock(history, data, last, out);
}

namespace {

// Collects a deflater's output in memory.
class AppendingSink final : public CompressedSink {
 public:
  explicit AppendingSink(Bytes& out) : out_(out) {}
  void TakeCompressed(ByteView bytes) override { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

 private:
  Bytes& out_;
};

}  // namespace

void DeflateWhole(Engine engine, ByteView input, Bytes& out) {
  out.clear();
  AppendingSink sink(out);
  (engine == Engine::kIsal ? ThreadIsalDeflater() : ThreadZlibDeflater()).Compress(input, true, sink);
}

std::uint32_t Adler32(std::uint32_t adler, ByteView bytes) {
#ifdef TILECAST_HAVE_ISAL
  // Vector code: many times zlib's speed, the same sum.
  const std::uint32_t sum = isal_adler32(adler, bytes.data(), bytes.size());
  ClearUpperVectorHalves();
  return sum;
#else
  return InZlibPieces(adler32, adler, bytes);
#endif
}

std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  // The sum depends on the length only modulo 65521, the largest prime below 2^16.
  constexpr std::uint64_t kModulus = 65521;
  return static_cast<std::uint32_t>(
      adler32_combine(first, second, static_cast<z_off_t>(second_length % kModulus)));
}

std::uint32_t Crc32(std::uint32_t crc, ByteView bytes) {
  // zlib given no buffer starts a new CRC: an empty chunk (IEND) must not pass it one.
  if (bytes.empty()) return crc;
#ifdef TILECAST_HAVE_ISAL
  // Several times zlib's speed (carry-less multiplication); the same CRC.
  const std::uint32_t sum = crc32_gzip_refl(crc, bytes.data(), bytes.size());
  ClearUpperVectorHalves();
  return sum;
#else
  return InZlibPieces(crc32, crc, bytes);
#endif
}

#ifndef TILECAST_HAVE_ISAL
// Never asked for: AvailableEngines does not offer ISA-L in this build.
std::unique_ptr<Deflater> NewIsalDeflater() { throw std::logic_error("this build has no ISA-L"); }
std::unique_ptr<Inflater> NewIsalInflater() { throw std::logic_error("this build has no ISA-L"); }
void IsalDeflateBlock(ByteView, ByteView, bool, Bytes&) { throw std::logic_error("this build has no ISA-L"); }
Deflater& ThreadIsalDeflater() { throw std::logic_error("this build has no ISA-L"); }
#endif

}  // namespace tilecast::zstream
