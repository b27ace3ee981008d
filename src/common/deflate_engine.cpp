#include "common/deflate_engine.h"

#include <zlib.h>

#include <limits>

#include <stdexcept>

#ifdef TILECAST_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace tilecast::zstream {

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

std::uint32_t Crc32(std::uint32_t crc, ByteView bytes) {
  // zlib given no buffer starts a new CRC: an empty chunk (IEND) must not pass it one.
  if (bytes.empty()) return crc;
#ifdef TILECAST_HAVE_ISAL
  // Several times zlib's speed (carry-less multiplication); the same CRC.
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
#else
  // zlib takes at most 4 GiB - 1 a call.
  while (bytes.size() > std::numeric_limits<uInt>::max()) {
    crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), std::numeric_limits<uInt>::max()));
    bytes = bytes.subspan(std::numeric_limits<uInt>::max());
  }
  return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
#endif
}

#ifndef TILECAST_HAVE_ISAL
// Never asked for: AvailableEngines does not offer ISA-L in this build.
std::unique_ptr<Deflater> NewIsalDeflater() { throw std::logic_error("this build has no ISA-L"); }
std::unique_ptr<Inflater> NewIsalInflater() { throw std::logic_error("this build has no ISA-L"); }
#endif

}  // namespace tilecast::zstream
