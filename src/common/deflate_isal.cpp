// The fast engine: ISA-L's igzip, streaming at its levels 0 to 3. The library
// writes the zlib header and Adler-32 and checks the Adler-32; the header is
// checked here, as zlib checks it (igzip skips its check bits). igzip takes a
// distance that reaches before the stream's first byte for one into zeros:
// while that can happen, in the first 32 KiB, zlib reads the same input
// beside it and its refusal stands.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <new>
#include <stdexcept>

#include "common/deflate_engine.h"
#include "common/vector_state.h"

namespace tilecast::zstream {
namespace {

// Measured on sprite sheets and natural pictures: level 2 is 10-20 % smaller
// than level 1 at a few percent more time, and level 3 is slower for little gain.
constexpr std::uint32_t kIsalLevel = 2;
constexpr std::size_t kLevelBuffer = ISAL_DEF_LVL2_DEFAULT;
constexpr std::size_t kOutPiece = std::size_t{64} << 10;
// igzip counts in 32-bit lengths: longer inputs are handed over in pieces.
constexpr std::size_t kLargestPiece = std::numeric_limits<std::uint32_t>::max();

// igzip's fast match finder (levels 1 and 2), when a stream's first bytes reach
// it, looks up the third byte's match under a hash of the stream object's
// address instead of the data's: the bytes written would then depend on where
// the object happens to lie in memory. Its path for the last bytes of a flush
// hashes the data, and it takes the first bytes when no more than this many are
// flushed: so these are flushed on their own (a few bytes of sync point), and the
// fast finder only ever continues a stream.
constexpr std::size_t kLeadBytes = 16;

// Hands all of `input` to igzip (`finish`: the stream ends with it), the
// compressed bytes to `out` as they come. Every call is given the same room,
// all of `piece`: igzip ends its deflate blocks by the room it is given.
void FeedIgzip(isal_zstream& stream, ByteView input, bool finish, Bytes& piece, CompressedSink& out) {
  do {
    const std::size_t part = std::min(input.size(), kLargestPiece);
    stream.next_in = const_cast<std::uint8_t*>(input.data());
    stream.avail_in = static_cast<std::uint32_t>(part);
    stream.end_of_stream = finish && part == input.size() ? 1 : 0;
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<std::uint32_t>(piece.size());
      // Only a wrong setting fails, never the data.
      const int result = isal_deflate(&stream);
      ClearUpperVectorHalves();
      if (result != COMP_OK) throw std::logic_error("igzip deflate: bad stream setting");
      const std::size_t produced = piece.size() - stream.avail_out;
      if (produced > 0) out.TakeCompressed(ByteView(piece.data(), produced));
    } while (stream.avail_in > 0 || stream.avail_out == 0 ||
             (stream.end_of_stream && stream.internal_state.state != ZSTATE_END));
    input = input.subspan(part);
  } while (!input.empty());
}


class IsalDeflater final : public Deflater {
 public:
  IsalDeflater() : stream_(std::make_unique<isal_zstream>()), level_buffer_(kLevelBuffer), out_(kOutPiece) { Restart(); }

  // Begins a new stream in the same memory.
  void Restart() {
    isal_deflate_init(stream_.get());
    stream_->level = kIsalLevel;
    stream_->level_buf = level_buffer_.data();
    stream_->level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    stream_->gzip_flag = IGZIP_ZLIB;
    lead_taken_ = 0;
  }

  void Compress(ByteView input, bool finish, CompressedSink& out) override {
    if (lead_taken_ < kLeadBytes) {
      const std::size_t lead = std::min(input.size(), kLeadBytes - lead_taken_);
      // A stream of at most kLeadBytes in all never reaches the fast finder: it ends as it is.
      if (finish && lead == input.size()) {
        lead_taken_ += lead;
        Feed(input, true, out);
        return;
      }
      lead_taken_ += lead;
      stream_->flush = lead_taken_ == kLeadBytes ? SYNC_FLUSH : NO_FLUSH;
      Feed(input.first(lead), false, out);
      stream_->flush = NO_FLUSH;
      input = input.subspan(lead);
      if (input.empty() && !finish) return;
    }
    Feed(input, finish, out);
  }

 private:
  void Feed(ByteView input, bool finish, CompressedSink& out) { FeedIgzip(*stream_, input, finish, out_, out); }

  std::unique_ptr<isal_zstream> stream_;  // large (a window and hash table): kept off the stack
  Bytes level_buffer_;
  Bytes out_;
  std::size_t lead_taken_ = 0;  // stream bytes handed over before the first flush
};

// One thread's raw deflate stream, its state kept for the next block.
class BlockStream {
 public:
  BlockStream() : stream_(std::make_unique<isal_zstream>()), level_buffer_(kLevelBuffer), piece_(kOutPiece) {}

  void Deflate(ByteView history, ByteView data, bool last, Bytes& out) {
    isal_deflate_init(stream_.get());
    stream_->level = kIsalLevel;
    stream_->level_buf = level_buffer_.data();
    stream_->level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    stream_->gzip_flag = IGZIP_DEFLATE;  // raw deflate data: the header and checksum are the caller's
    if (!history.empty() &&
        isal_deflate_set_dict(stream_.get(), const_cast<std::uint8_t*>(history.data()),
                              static_cast<std::uint32_t>(history.size())) != COMP_OK)
      throw std::logic_error("igzip deflate: the history was refused");
    out.clear();
    AppendingSink sink(out);
    // The first bytes on their own, as in a whole stream (kLeadBytes), so that
    // the bytes written never depend on where the stream object lies.
    const std::size_t lead = std::min(data.size(), kLeadBytes);
    if (lead < data.size()) {
      stream_->flush = SYNC_FLUSH;
      FeedIgzip(*stream_, data.first(lead), false, piece_, sink);
      data = data.subspan(lead);
    }
    stream_->flush = last ? NO_FLUSH : FULL_FLUSH;
    FeedIgzip(*stream_, data, last, piece_, sink);
  }

 private:
  std::unique_ptr<isal_zstream> stream_;  // large (a window and hash table): kept off the stack
  Bytes level_buffer_;
  Bytes piece_;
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

// The largest distance deflate allows: past this much output, no distance reaches before the start.
constexpr std::uint64_t kWindow = 32768;

// zlib over the first kWindow bytes of the stream's output, to find what only it refuses.
class StartGuard {
 public:
  StartGuard() : inflater_(NewZlibInflater()), scratch_(kWindow) {}

  // Reads the stream bytes of `input` (which begins at stream byte `offset`) it has not read yet.
  void Take(ByteView input, std::uint64_t offset) {
    if (done_) return;
    const std::uint64_t seen = fed_ > offset ? fed_ - offset : 0;
    if (seen < input.size()) {
      pending_.insert(pending_.end(), input.begin() + static_cast<std::ptrdiff_t>(seen), input.end());
      fed_ = offset + input.size();
    }
    while (!done_) {
      const InflateStep step = inflater_->Inflate(pending_, scratch_);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(step.consumed));
      produced_ += step.produced;
      // A wrong Adler-32 igzip finds itself.
      if (!step.error.empty() && !step.wrong_checksum) {
        error_ = step.error;
        error_at_ = produced_;
      }
      if (!step.error.empty() || step.ended || produced_ >= kWindow) done_ = true;
      if (step.consumed == 0 && step.produced == 0) break;
    }
    if (done_) pending_ = Bytes();
  }

  // zlib's refusal, and the output byte it comes at; nothing when zlib has none.
  const std::optional<std::uint64_t>& ErrorAt() const { return error_at_; }
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<Inflater> inflater_;
  Bytes scratch_;
  Bytes pending_;  // input zlib has not taken yet
  std::uint64_t fed_ = 0;  // stream bytes handed to zlib
  std::uint64_t produced_ = 0;
  bool done_ = false;
  std::string error_;
  std::optional<std::uint64_t> error_at_;
};

class IsalInflater final : public Inflater {
 public:
  IsalInflater() : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
  }

  InflateStep Inflate(ByteView input, std::span<std::uint8_t> output) override {
    const std::uint64_t out_before = total_out_;
    guard_.Take(input, in_offset_);
    InflateStep step = InflateHere(input, output);
    in_offset_ += step.consumed;
    total_out_ += step.produced;
    if (const std::optional<std::uint64_t>& at = guard_.ErrorAt(); at && *at <= total_out_) {
      // zlib refuses at that byte: what igzip gave past it does not count.
      step.produced = static_cast<std::size_t>(std::max(*at, out_before) - out_before);
      total_out_ = out_before + step.produced;
      step.error = guard_.Error();
      step.wrong_checksum = false;
      step.ended = false;
    }
    return step;
  }

 private:
  InflateStep InflateHere(ByteView input, std::span<std::uint8_t> output) {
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
    ClearUpperVectorHalves();
    // At the stream's end igzip hands back bytes it read ahead, some of them
    // from earlier calls: those lie past the end, and count as used.
    step.consumed += in_before > state_->avail_in ? in_before - state_->avail_in : 0;
    step.produced = out_before - state_->avail_out;
    if (const char* error = IsalInflateError(result)) {
      step.error = error;
      step.wrong_checksum = result == ISAL_INCORRECT_CHECKSUM;
    } else {
      step.ended = state_->block_state == ISAL_BLOCK_FINISH;
    }
    return step;
  }

 private:
  std::unique_ptr<inflate_state> state_;  // large (its code tables and window): kept off the stack
  StartGuard guard_;
  std::uint64_t in_offset_ = 0;  // stream bytes used so far: where the next input begins
  std::uint64_t total_out_ = 0;
  std::uint8_t header_[kZlibHeaderSize] = {};
  std::size_t header_used_ = 0;
  bool header_checked_ = false;
};

}  // namespace

Deflater& ThreadIsalDeflater() {
  thread_local IsalDeflater deflater;
  deflater.Restart();
  return deflater;
}

void IsalDeflateBlock(ByteView history, ByteView data, bool last, Bytes& out) {
  thread_local BlockStream stream;
  stream.Deflate(history, data, last, out);
}

std::unique_ptr<Deflater> NewIsalDeflater() { return std::make_unique<IsalDeflater>(); }
std::unique_ptr<Inflater> NewIsalInflater() { return std::make_unique<IsalInflater>(); }

}  // namespace tilecast::zstream
