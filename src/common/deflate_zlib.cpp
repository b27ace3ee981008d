// The portable engine: zlib's streaming deflate and inflate.
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "common/deflate_engine.h"

namespace tilecast::zstream {
namespace {

// Level 1 is within a few percent of the default level's size on pictures,
// at a third of its time.
constexpr int kZlibLevel = 1;
constexpr std::size_t kOutPiece = std::size_t{64} << 10;
// zlib's message for an Adler-32 that does not match.
constexpr const char* kWrongChecksum = "incorrect data check";
// zlib counts in 32-bit lengths: longer inputs are handed over in pieces.
constexpr std::size_t kLargestPiece = std::numeric_limits<uInt>::max();

class ZlibDeflater final : public Deflater {
 public:
  ZlibDeflater() : out_(kOutPiece) {
    if (deflateInit2(&stream_, kZlibLevel, Z_DEFLATED, MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~ZlibDeflater() override { deflateEnd(&stream_); }
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  // Begins a new stream in the same memory.
  void Restart() { deflateReset(&stream_); }

  void Compress(ByteView input, bool finish, CompressedSink& out) override {
    do {
      const std::size_t piece = std::min(input.size(), kLargestPiece);
      const bool last_piece = piece == input.size();
      stream_.next_in = const_cast<Bytef*>(input.data());
      stream_.avail_in = static_cast<uInt>(piece);
      const int flush = finish && last_piece ? Z_FINISH : Z_NO_FLUSH;
      int result = Z_OK;
      do {
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        result = deflate(&stream_, flush);
        // Z_BUF_ERROR only says no progress was possible, which the loop's test settles.
        if (result == Z_STREAM_ERROR) throw std::logic_error("zlib deflate: inconsistent stream");
        const std::size_t produced = out_.size() - stream_.avail_out;
        if (produced > 0) out.TakeCompressed(ByteView(out_.data(), produced));
      } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
      input = input.subspan(piece);
    } while (!input.empty());
  }

 private:
  z_stream stream_{};
  Bytes out_;
};

// One thread's raw deflate stream, set up once and reset for each block.
class BlockStream {
 public:
  BlockStream() {
    // Negative window bits: raw deflate data, the header and checksum being the caller's.
    if (deflateInit2(&stream_, kZlibLevel, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~BlockStream() { deflateEnd(&stream_); }
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  void Deflate(ByteView history, ByteView data, bool last, Bytes& out) {
    deflateReset(&stream_);
    if (!history.empty() &&
        deflateSetDictionary(&stream_, history.data(), static_cast<uInt>(history.size())) != Z_OK)
      throw std::logic_error("zlib deflate: the history was refused");
    out.resize(out.capacity());
    std::size_t used = 0;
    do {
      const std::size_t piece = std::min(data.size(), kLargestPiece);
      const bool last_piece = piece == data.size();
      stream_.next_in = const_cast<Bytef*>(data.data());
      stream_.avail_in = static_cast<uInt>(piece);
      const int flush = !last_piece ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
      int result = Z_OK;
      do {
        if (out.size() - used < kOutPiece) out.resize(std::max(used + kOutPiece, 2 * out.size()));
        stream_.next_out = out.data() + used;
        stream_.avail_out = static_cast<uInt>(kOutPiece);
        const uInt room = stream_.avail_out;
        result = deflate(&stream_, flush);
        if (result == Z_STREAM_ERROR) throw std::logic_error("zlib deflate: inconsistent stream");
        used += room - stream_.avail_out;
      } while (stream_.avail_in > 0 || stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
      data = data.subspan(piece);
    } while (!data.empty());
    out.resize(used);
  }

 private:
  z_stream stream_{};
};

class ZlibInflater final : public Inflater {
 public:
  ZlibInflater() {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&stream_); }

  InflateStep Inflate(ByteView input, std::span<std::uint8_t> output) override {
    InflateStep step;
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(std::min(input.size(), kLargestPiece));
    stream_.next_out = output.data();
    stream_.avail_out = static_cast<uInt>(std::min(output.size(), kLargestPiece));
    const uInt in_before = stream_.avail_in;
    const uInt out_before = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    step.consumed = in_before - stream_.avail_in;
    step.produced = out_before - stream_.avail_out;
    if (result == Z_STREAM_END) {
      step.ended = true;
    } else if (result == Z_NEED_DICT) {
      step.error = "the stream asks for a preset dictionary";
    } else if (result == Z_DATA_ERROR) {
      step.error = stream_.msg != nullptr ? stream_.msg : "damaged data";
      step.wrong_checksum = step.error == kWrongChecksum;
    } else if (result == Z_MEM_ERROR) {
      throw std::bad_alloc();
    }
    // Z_BUF_ERROR: no progress possible with what was given; the caller gives more.
    return step;
  }

 private:
  z_stream stream_{};
};

}  // namespace

void ZlibDeflateBlock(ByteView history, ByteView data, bool last, Bytes& out) {
  thread_local BlockStream stream;
  stream.Deflate(history, data, last, out);
}

Deflater& ThreadZlibDeflater() {
  thread_local ZlibDeflater deflater;
  deflater.Restart();
  return deflater;
}

std::unique_ptr<Deflater> NewZlibDeflater() { return std::make_unique<ZlibDeflater>(); }
std::unique_ptr<Inflater> NewZlibInflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace tilecast::zstream
