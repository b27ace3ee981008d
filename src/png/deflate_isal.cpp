// The fast engine: ISA-L's igzip, streaming at its levels 0 to 3. The library
// writes the zlib header and Adler-32 and checks the Adler-32; the header is
// checked here, as zlib checks it (igzip skips its check bits).
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "png/deflate_engine.h"

namespace tilecast::png {
namespace {

// Measured on sprite sheets and natural pictures: level 2 is 10-20 % smaller
// than level 1 at a few percent more time, and level 3 is slower for little gain.
constexpr std::uint32_t kIsalLevel = 2;
constexpr std::size_t kLevelBuffer = ISAL_DEF_LVL2_DEFAULT;
constexpr std::size_t kOutPiece = std::size_t{64} << 10;
// igzip counts in 32-bit lengths: longer inputs are handed over in pieces.
constexpr std::size_t kLargestPiece = std::numeric_limits<std::uint32_t>::max();

class IsalDeflater final : public Deflater {
 public:
  IsalDeflater() : stream_(std::make_unique<isal_zstream>()), level_buffer_(kLevelBuffer), out_(kOutPiece) {
    isal_deflate_init(stream_.get());
    stream_->level = kIsalLevel;
    stream_->level_buf = level_buffer_.data();
    stream_->level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    stream_->gzip_flag = IGZIP_ZLIB;
  }

  void Compress(ByteView input, bool finish, CompressedSink& out) override {
    do {
      const std::size_t piece = std::min(input.size(), kLargestPiece);
      stream_->next_in = const_cast<std::uint8_t*>(input.data());
      stream_->avail_in = static_cast<std::uint32_t>(piece);
      stream_->end_of_stream = finish && piece == input.size() ? 1 : 0;
      do {
        stream_->next_out = out_.data();
        stream_->avail_out = static_cast<std::uint32_t>(out_.size());
        // Only a wrong setting fails, never the data.
        if (isal_deflate(stream_.get()) != COMP_OK) throw std::logic_error("igzip deflate: bad stream setting");
        const std::size_t produced = out_.size() - stream_->avail_out;
        if (produced > 0) out.TakeCompressed(ByteView(out_.data(), produced));
      } while (stream_->avail_in > 0 || stream_->avail_out == 0 ||
               (stream_->end_of_stream && stream_->internal_state.state != ZSTATE_END));
      input = input.subspan(piece);
    } while (!input.empty());
  }

 private:
  std::unique_ptr<isal_zstream> stream_;  // large (a window and hash table): kept off the stack
  Bytes level_buffer_;
  Bytes out_;
};

const char* IsalInflateError(int result) {
  switch (result) {
    case ISAL_INVALID_BLOCK:
      return "invalid block";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    case ISAL_NEED_DICT:
      return "the stream asks for a preset dictionary";
    default:
      return nullptr;
  }
}

// The two bytes that open a zlib stream: method and window, then flags.
constexpr std::size_t kZlibHeaderSize = 2;
constexpr unsigned kMethodDeflate = 8;
constexpr unsigned kLargestWindowCode = 7;  // a 32 KiB window
constexpr unsigned kPresetDictionaryFlag = 0x20;

// What is wrong with a zlib header, in zlib's words; nothing when it is right.
const char* ZlibHeaderError(std::uint8_t method, std::uint8_t flags) {
  if (((unsigned{method} << 8) | flags) % 31 != 0) return "incorrect header check";
  if ((method & 0x0F) != kMethodDeflate) return "unknown compression method";
  if ((method >> 4) > kLargestWindowCode) return "invalid window size";
  if ((flags & kPresetDictionaryFlag) != 0) return "the stream asks for a preset dictionary";
  return nullptr;
}

class IsalInflater final : public Inflater {
 public:
  IsalInflater() : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
  }

  InflateStep Inflate(ByteView input, std::span<std::uint8_t> output) override {
    InflateStep step;
    // The header may come a byte at a time.
    while (header_used_ < kZlibHeaderSize && !input.empty()) {
      header_[header_used_++] = input.front();
      input = input.subspan(1);
      ++step.consumed;
    }
    if (header_used_ < kZlibHeaderSize) return step;
    if (!header_checked_) {
      if (const char* error = ZlibHeaderError(header_[0], header_[1])) {
        step.error = error;
        return step;
      }
      header_checked_ = true;
    }
    state_->next_in = const_cast<std::uint8_t*>(input.data());
    state_->avail_in = static_cast<std::uint32_t>(std::min(input.size(), kLargestPiece));
    state_->next_out = output.data();
    state_->avail_out = static_cast<std::uint32_t>(std::min(output.size(), kLargestPiece));
    const std::uint32_t in_before = state_->avail_in;
    const std::uint32_t out_before = state_->avail_out;
    const int result = isal_inflate(state_.get());
    step.consumed += in_before - state_->avail_in;
    step.produced = out_before - state_->avail_out;
    if (const char* error = IsalInflateError(result)) {
      step.error = error;
    } else {
      step.ended = state_->block_state == ISAL_BLOCK_FINISH;
    }
    return step;
  }

 private:
  std::unique_ptr<inflate_state> state_;  // large (its code tables and window): kept off the stack
  std::uint8_t header_[kZlibHeaderSize] = {};
  std::size_t header_used_ = 0;
  bool header_checked_ = false;
};

}  // namespace

std::unique_ptr<Deflater> NewIsalDeflater() { return std::make_unique<IsalDeflater>(); }
std::unique_ptr<Inflater> NewIsalInflater() { return std::make_unique<IsalInflater>(); }

}  // namespace tilecast::png
