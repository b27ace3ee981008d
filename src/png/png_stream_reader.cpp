#include "png/png_stream_reader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/bit_unpack.h"
#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/memory_limit.h"
#include "common/work_pool.h"
#include "png/png_chunks.h"
#include "png/png_format.h"

namespace tilecast {
namespace {

// The most bytes of a chunk read whole: a PLTE of 256 entries.
constexpr std::uint64_t kMostWholeChunkBytes = 3 * 256;
// The largest chunk length the format allows.
constexpr std::uint64_t kMaxChunkLength = 0x7FFFFFFF;
// Image data is read and inflated this much at a time (a batch of whole rows at most, unless one row is longer).
constexpr std::size_t kInputPiece = std::size_t{256} << 10;
constexpr std::size_t kInflatedPiece = std::size_t{256} << 10;
// Room for bytes inflated past the image's end, which are dropped.
constexpr std::size_t kScratchBytes = std::size_t{16} << 10;
// The most bytes per pixel libspng keeps a row of (16-bit RGBA): the widest
// picture it reads is the machine's memory over this; the same one is read here.
constexpr std::uint64_t kLibspngRowBytesPerPixel = 8 * 4;

constexpr std::uint8_t kColourTypeGrey = 0;
constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::uint8_t kColourTypeRgba = 6;

#ifdef TILECAST_FUZZING_BUILD
// A mutated file almost never keeps its CRCs and its Adler-32 right: the fuzz
// build reads past them, as its libspng does, so that the fuzzer reaches the
// code behind them. The program itself tests both.
constexpr bool kCheckSums = false;
#else
constexpr bool kCheckSums = true;
#endif

std::uint32_t U32BE(ByteView bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

bool IsType(ByteView head, const char (&type)[5]) {
  return std::memcmp(head.data() + png::kChunkLengthSize, type, png::kChunkTypeSize) == 0;
}

// The fifth bit of a type's first letter: clear (upper case) in chunks a reader must understand.
bool IsCritical(const std::string& type) { return (type[0] & 0x20) == 0; }

struct ChunkHead {
  std::uint64_t offset = 0;  // of the length field
  std::uint32_t length = 0;
  int number = 0;  // counting from 1, the IHDR
  std::string type;
  std::uint64_t DataStart() const { return offset + png::kChunkLengthSize + png::kChunkTypeSize; }
  std::uint64_t DataEnd() const { return DataStart() + length; }
};

// What the chunks before the image data say, when they are of the plain form.
struct PlainHead {
  PictureInfo info;
  unsigned depth = 8;
  unsigned channels = 1;  // samples a pixel: 3 for RGB, 4 for RGBA
  bool grey = false;
  bool rgb_key = false;  // an RGB picture's tRNS names a colour that is transparent...
  std::array<std::uint8_t, 3> key{};  // ...this one
  ChunkHead first_idat;
};

// The scan's answer: the plain head, or why the file is left to libspng.
struct ScannedHead {
  std::optional<PlainHead> head;
  std::string left_to_libspng;
};

[[noreturn]] void RefuseDamaged(const std::string& what) {
  FatalError(ErrorDetail("the file is a PNG, but " + what), "Bad png file\n");
}

// The CRC of a chunk held in memory: type and data.
std::uint32_t ChunkCrc(ByteView chunk) {
  return zstream::Crc32(0, chunk.subspan(png::kChunkLengthSize, chunk.size() - png::kChunkOverhead + png::kChunkTypeSize));
}

class HeadScanner {
 public:
  explicit HeadScanner(ByteSource& input) : input_(input) {}

  // The chunks are walked to the image data whatever the kind: once the file
  // is found not to be of the plain form, for the caps alone.
  ScannedHead Scan() {
    const ByteView signature = input_.Read(0, png::kSignature.size());
    if (signature.size() != png::kSignature.size() ||
        !std::equal(png::kSignature.begin(), png::kSignature.end(), signature.begin()))
      return {std::nullopt, "no PNG signature"};
    position_ = png::kSignature.size();
    std::string not_plain = ReadHeader();
    png::AncillaryTally tally;
    for (int number = 2;; ++number) {
      const std::optional<ChunkHead> chunk = NextHead(number);
      if (!chunk) return {std::nullopt, "its chunks end before the image data"};
      if (chunk->type == "IDAT") {
        if (!not_plain.empty()) return {std::nullopt, not_plain};
        // An indexed picture needs its colours before its pixels.
        if (head_.info.has_palette && !palette_seen_) return {std::nullopt, "indexed PNG without a PLTE chunk"};
        head_.first_idat = *chunk;
        return {head_, ""};
      }
      // Refused from its header, before anything is read whole: libspng would refuse it too.
      if (const std::string passed = tally.Add(chunk->type, chunk->length); !passed.empty()) RefuseDamaged(passed);
      if (not_plain.empty()) not_plain = ReadPlainChunk(*chunk);
      position_ = chunk->DataEnd() + png::kChunkCrcSize;
    }
  }

 private:
  // What makes the file other than of the plain form at this chunk; empty when nothing does.
  std::string ReadPlainChunk(const ChunkHead& chunk) {
    if (chunk.type == "PLTE" || chunk.type == "tRNS") {
      const std::string unusual = "PNG with a " + chunk.type + " chunk of an unusual form";
      const std::optional<Bytes> whole = WholeChunk(chunk);
      if (!whole) return unusual;
      const ByteView data = ByteView(*whole).subspan(png::kChunkLengthSize + png::kChunkTypeSize, chunk.length);
      if (chunk.type == "PLTE") {
        // A truecolour picture's suggested palette is left to libspng.
        if (!head_.info.has_palette) return "PNG with a PLTE chunk but no indices";
        if (palette_seen_ || !ReadPalette(data, palette_entries_)) return unusual;
        palette_seen_ = true;
        return "";
      }
      if (trns_seen_ || (head_.info.has_palette && !palette_seen_) || !ReadTransparency(data, palette_entries_))
        return unusual;
      trns_seen_ = true;
      return "";
    }
    // IEND before the image data, or a critical chunk libspng does not know.
    if (IsCritical(chunk.type)) return "PNG with a " + chunk.type + " chunk before the image data";
    // libspng inflates or expands these (into more than their length), and refuses them past its limits.
    if (chunk.type == "zTXt" || chunk.type == "iTXt" || chunk.type == "iCCP" || chunk.type == "sPLT")
      return "PNG with a " + chunk.type + " chunk";
    return ChunkIntact(chunk) ? "" : "PNG with a damaged " + chunk.type + " chunk";
  }

  // True when the chunk's CRC is there and right; its data is read a piece at a time, never whole.
  bool ChunkIntact(const ChunkHead& chunk) {
    std::uint32_t crc = zstream::Crc32(0, ByteView(reinterpret_cast<const std::uint8_t*>(chunk.type.data()),
                                               png::kChunkTypeSize));
    for (std::uint64_t at = chunk.DataStart(); at < chunk.DataEnd();) {
      const ByteView piece = input_.Read(at, static_cast<std::size_t>(std::min<std::uint64_t>(chunk.DataEnd() - at, kInputPiece)));
      // The data lay inside the file when its head was read; a file that shrank since is cut.
      if (piece.empty()) return false;
      crc = zstream::Crc32(crc, piece);
      at += piece.size();
    }
    const ByteView stored = input_.Read(chunk.DataEnd(), png::kChunkCrcSize);
    return stored.size() == png::kChunkCrcSize && (!kCheckSums || U32BE(stored, 0) == crc);
  }

  // Why the header makes the file other than of the plain form; empty when it does not.
  std::string ReadHeader() {
    const std::string unusual = "PNG whose IHDR chunk is of an unusual form";
    const std::optional<ChunkHead> chunk = NextHead(1);
    if (!chunk || chunk->type != "IHDR" || chunk->length != png::ihdr::kSize) return unusual;
    const std::optional<Bytes> whole = WholeChunk(*chunk);
    if (!whole) return unusual;
    const ByteView data = ByteView(*whole).subspan(png::kChunkLengthSize + png::kChunkTypeSize, png::ihdr::kSize);
    const std::uint32_t width = U32BE(data, png::ihdr::kWidth);
    const std::uint32_t height = U32BE(data, png::ihdr::kHeight);
    const std::uint8_t depth = data[png::ihdr::kBitDepth];
    const std::uint8_t colour = data[png::ihdr::kColourType];
    const std::uint64_t widest =
        std::min<std::uint64_t>(png::kMaxSide, AllocatableMemory() / kLibspngRowBytesPerPixel);
    // Sizes PNG allows and libspng takes; the kinds read here; nothing but deflate, adaptive filters, no interlace.
    if (width == 0 || height == 0 || width > widest || height > png::kMaxSide)
      return "PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return std::to_string(depth) + "-bit PNG";
    const bool truecolour = colour == kColourTypeRgb || colour == kColourTypeRgba;
    if (colour != png::kColourTypeIndexed && colour != kColourTypeGrey && !truecolour)
      return "PNG of colour type " + std::to_string(colour) + (colour == 4 ? " (grey with alpha)" : "");
    if (truecolour && depth != png::kBitDepth8) return std::to_string(depth) + "-bit colour PNG";
    if (data[png::ihdr::kInterlace] != 0) return "interlaced PNG";
    if (data[png::ihdr::kCompression] != 0 || data[png::ihdr::kFilter] != 0)
      return "PNG of an unknown compression or filter method";
    head_.info.width = static_cast<int>(width);
    head_.info.height = static_cast<int>(height);
    head_.info.has_palette = colour == png::kColourTypeIndexed;
    if (truecolour) {
      head_.info.kind = PictureInfo::Kind::kTruecolour;
      head_.info.has_alpha = colour == kColourTypeRgba;
      head_.channels = colour == kColourTypeRgba ? 4 : 3;
    }
    head_.depth = depth;
    head_.grey = colour == kColourTypeGrey;
    position_ = chunk->DataEnd() + png::kChunkCrcSize;
    return "";
  }

  // The chunk's length and type at position_, when whole and its data inside the file.
  std::optional<ChunkHead> NextHead(int number) {
    const ByteView head = input_.Read(position_, png::kChunkLengthSize + png::kChunkTypeSize);
    if (head.size() != png::kChunkLengthSize + png::kChunkTypeSize) return std::nullopt;
    ChunkHead chunk;
    chunk.offset = position_;
    chunk.length = U32BE(head, 0);
    chunk.number = number;
    chunk.type.assign(reinterpret_cast<const char*>(head.data()) + png::kChunkLengthSize, png::kChunkTypeSize);
    // A length past the format's largest, or data past the end of the file.
    if (chunk.length > kMaxChunkLength || chunk.DataEnd() > input_.Size()) return std::nullopt;
    return chunk;
  }

  // The chunk from its length to its CRC, when its CRC is there and right.
  std::optional<Bytes> WholeChunk(const ChunkHead& chunk) {
    const std::size_t size = png::kChunkOverhead + chunk.length;
    // Only PLTE and tRNS are read whole, and neither holds more than 256 entries of three bytes.
    if (chunk.length > kMostWholeChunkBytes) return std::nullopt;
    const ByteView bytes = input_.Read(chunk.offset, size);
    if (bytes.size() != size || (kCheckSums && ChunkCrc(bytes) != U32BE(bytes, size - png::kChunkCrcSize)))
      return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
  }

  bool ReadPalette(ByteView data, int& entries) {
    entries = static_cast<int>(data.size() / 3);
    // libspng refuses a PLTE of no entries, of more than 256 or than the bit depth can index.
    if (data.size() % 3 != 0 || entries < 1 || entries > 256 || entries > (1 << head_.depth)) return false;
    std::copy(data.begin(), data.end(), head_.info.palette.begin());
    return true;
  }

  bool ReadTransparency(ByteView data, int palette_entries) {
    // libspng takes no tRNS beside an alpha channel.
    if (head_.channels == 4) return false;
    if (head_.channels == 3) return ReadColourKey(data);
    if (head_.grey) {
      if (data.size() != 2) return false;
      const unsigned key = (unsigned{data[0]} << 8) | data[1];
      // A key beyond the depth matches no pixel.
      // at(): a key past the depth's range must never land beside the table.
      if (key < (1u << head_.depth)) head_.info.alpha.at(key * 255 / ((1u << head_.depth) - 1)) = 0;
      return true;
    }
    // One alpha per palette entry at most.
    if (data.empty() || data.size() > static_cast<std::size_t>(palette_entries)) return false;
    std::copy(data.begin(), data.end(), head_.info.alpha.begin());
    return true;
  }

  // An RGB picture's transparent colour: three 16-bit samples. libspng
  // compares only a sample's low byte at 8 bits, so a key past 255 is left to it.
  bool ReadColourKey(ByteView data) {
    if (data.size() != 6) return false;
    for (std::size_t c = 0; c < head_.key.size(); ++c) {
      if (data[2 * c] != 0) return false;
      head_.key[c] = data[2 * c + 1];
    }
    head_.rgb_key = true;
    head_.info.has_alpha = true;
    return true;
  }

  ByteSource& input_;
  std::uint64_t position_ = 0;
  PlainHead head_;
  bool palette_seen_ = false;
  bool trns_seen_ = false;
  int palette_entries_ = 0;
};

std::string Named(const ChunkHead& chunk) {
  return "chunk " + std::to_string(chunk.number) + " (" + chunk.type + ")";
}

// The paeth predictor: whichever of left, above and upper left is nearest their sum less the upper left.
std::uint8_t Paeth(int left, int above, int upper_left) {
  const int estimate = left + above - upper_left;
  const int to_left = std::abs(estimate - left);
  const int to_above = std::abs(estimate - above);
  const int to_upper_left = std::abs(estimate - upper_left);
  if (to_left <= to_above && to_left <= to_upper_left) return static_cast<std::uint8_t>(left);
  if (to_above <= to_upper_left) return static_cast<std::uint8_t>(above);
  return static_cast<std::uint8_t>(upper_left);
}

// The image data inflated into whole filtered rows: the IDAT chunks read in
// turn, each one's CRC tested once it is used up, never past the image's last byte.
class ImageDataInflater {
 public:
  ImageDataInflater(ByteSource& input, const ChunkHead& first_idat, std::uint64_t filtered_bytes,
                    zstream::Engine engine)
      : input_(input),
        inflater_(zstream::NewInflater(engine)),
        chunk_(first_idat),
        filtered_left_(filtered_bytes),
        data_left_(chunk_.length),
        crc_(zstream::Crc32(0, ByteView(reinterpret_cast<const std::uint8_t*>(chunk_.type.data()),
                                        png::kChunkTypeSize))) {}

  // Inflates all of `out` (no more than the bytes left), counting in `held`
  // the bytes there so far, which stay good when damage stops it part-way.
  void Fill(std::span<std::uint8_t> out, std::size_t& held) {
    while (held < out.size()) held += Inflate(out.subspan(held));
  }

  // Once the last row is out, the rest of the current chunk is inflated to
  // the stream's end, into scratch room: an Adler-32 there that does not
  // match refuses the file, which catches damage in the last rows' bytes.
  // Anything else there is let be, as libspng lets it be, which reads no
  // further than the last row; so are later chunks.
  void InflateTheRest() {
    if (kCheckSums && tail_checksum_wrong_) RefuseWrongChecksum();
    if (tail_ended_) return;
    Bytes scratch(kScratchBytes);
    for (;;) {
      // With the chunk used up, the engine may still hold input it read ahead.
      const ByteView input = data_left_ > 0 ? NextInput() : ByteView();
      const zstream::InflateStep step = inflater_->Inflate(input, scratch);
      Consume(input, step.consumed);
      if (kCheckSums && step.wrong_checksum) RefuseWrongChecksum();
      if (!step.error.empty() || step.ended || (step.consumed == 0 && step.produced == 0)) return;
    }
  }

 private:
  // Inflates into `room`, never past the image's last byte; the bytes it gave.
  std::size_t Inflate(std::span<std::uint8_t> room) {
    // The stream ended with rows still to come.
    if (stream_ended_) RefuseDamaged("its image data ends before the last row");
    room = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), filtered_left_)));
    // With the chunk used up, the engine may still hold input it read ahead and
    // output it had no room for: it is drained before the next chunk is asked for.
    const bool draining = data_left_ == 0 && !engine_drained_;
    const ByteView input = draining ? ByteView() : NextInput();
    const zstream::InflateStep step = inflater_->Inflate(input, room);
    Consume(input, step.consumed);
    filtered_left_ -= step.produced;
    if (!step.error.empty()) {
      // Damage found past the image's last byte waits until the rows before it are out.
      if (filtered_left_ > 0) RefuseDamaged("inflating its image data failed: " + step.error);
      tail_checksum_wrong_ = step.wrong_checksum;
      tail_ended_ = true;
      return step.produced;
    }
    stream_ended_ = step.ended;
    // Given nothing, the engine that gives nothing needs input; given input, it drains anew once that is used up.
    engine_drained_ = draining && step.produced == 0;
    // The stream stands still with input to spare: the rows are not all there.
    if (!draining && step.produced == 0 && step.consumed == 0) RefuseDamaged("its image data ends before the last row");
    return step.produced;
  }

  // The image data not yet inflated in the current IDAT chunk; the next
  // chunk's, its CRC tested, once this one is used up.
  ByteView NextInput() {
    while (data_left_ == 0) MoveToNextChunk();
    const std::uint64_t at = chunk_.DataEnd() - data_left_;
    const ByteView input = input_.Read(at, static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, kInputPiece)));
    // The chunk's data lay inside the file when it was started; a file that shrank since is cut.
    if (input.empty()) RefuseDamaged("it is cut short in " + Named(chunk_));
    return input;
  }

  void Consume(ByteView input, std::size_t used) {
    crc_ = zstream::Crc32(crc_, input.first(used));
    data_left_ -= used;
  }

  void MoveToNextChunk() {
    const ByteView crc = input_.Read(chunk_.DataEnd(), png::kChunkCrcSize);
    if (crc.size() != png::kChunkCrcSize) RefuseDamaged("it is cut short in " + Named(chunk_));
    if (kCheckSums && U32BE(crc, 0) != crc_) RefuseDamaged("the CRC of " + Named(chunk_) + " is wrong");
    ChunkHead next;
    next.offset = chunk_.DataEnd() + png::kChunkCrcSize;
    next.number = chunk_.number + 1;
    const ByteView head = input_.Read(next.offset, png::kChunkLengthSize + png::kChunkTypeSize);
    if (head.size() != png::kChunkLengthSize + png::kChunkTypeSize)
      RefuseDamaged("its image data ends before the last row (the file is cut short in chunk " +
                    std::to_string(next.number) + ")");
    next.length = U32BE(head, 0);
    next.type.assign(reinterpret_cast<const char*>(head.data()) + png::kChunkLengthSize, png::kChunkTypeSize);
    if (!IsType(head, "IDAT")) RefuseDamaged("its image data ends before the last row, at " + Named(next));
    if (next.length > kMaxChunkLength) RefuseDamaged(Named(next) + " is longer than PNG allows");
    if (next.DataEnd() > input_.Size()) RefuseDamaged("it is cut short in " + Named(next));
    chunk_ = next;
    data_left_ = next.length;
    crc_ = zstream::Crc32(0, head.subspan(png::kChunkLengthSize, png::kChunkTypeSize));
  }

  [[noreturn]] void RefuseWrongChecksum() const {
    RefuseDamaged("the Adler-32 of its image data is wrong (" + Named(chunk_) + ")");
  }

  ByteSource& input_;
  std::unique_ptr<zstream::Inflater> inflater_;
  ChunkHead chunk_;  // the IDAT chunk being read
  std::uint64_t filtered_left_;  // bytes of filtered rows not yet inflated
  std::uint64_t data_left_;      // bytes of the current chunk not yet inflated
  std::uint32_t crc_;            // of the current chunk's type and the data used so far
  bool stream_ended_ = false;         // the engine read the stream's end
  bool engine_drained_ = false;       // given no input, the engine gave nothing: it needs the next chunk
  bool tail_ended_ = false;           // the engine found damage past the image's last byte...
  bool tail_checksum_wrong_ = false;  // ...the Adler-32
};

// Filtered rows, a batch of whole rows at a time, handed out one by one. The
// batches of a large picture are inflated on a thread of their own, a few
// ahead of the rows asked for, so that inflating goes on beside unfiltering
// and whatever the caller does with the rows; a small one's are inflated as
// they are needed. Either way damage is refused at the first row it spoils,
// the rows before it handed out first, and that of the stream's end (the
// Adler-32) once the last row is out.
class FilteredRows {
 public:
  FilteredRows(ImageDataInflater& inflater, std::size_t line, std::uint64_t lines, InflateAhead when)
      : inflater_(inflater), line_(line), lines_left_to_fill_(lines) {
    // Only rows that fit a batch: the batches ahead hold a few rows at least, whatever their width.
    const bool ahead = when == InflateAhead::kAlways ||
                       (when == InflateAhead::kForLargePictures && WorkThreads() > 1 && line <= kInflatedPiece &&
                        lines * line >= kInflateAheadFrom);
    batch_lines_ = static_cast<std::size_t>(std::min<std::uint64_t>(lines, std::max<std::size_t>(1, kInflatedPiece / line)));
    batches_.resize(ahead ? kBatchesAhead : 1);
    for (Batch& batch : batches_) batch.bytes.resize(batch_lines_ * line_);
    if (!ahead) return;
    try {
      filler_ = std::thread([this] { FillAhead(); });
    } catch (const std::system_error&) {
      // No thread to be had: the batches are inflated as they are needed.
      batches_.resize(1);
    }
  }

  ~FilteredRows() {
    if (!filler_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    filler_.join();
  }

  FilteredRows(const FilteredRows&) = delete;
  FilteredRows& operator=(const FilteredRows&) = delete;

  // The next row's filter byte and bytes.
  const std::uint8_t* Next() {
    Batch* batch = &batches_[current_];
    // Until one is taken, the batches are the thread's.
    if (!reading_ || taken_ == batch->lines) {
      // What stopped the batch short stops the rows here.
      if (reading_ && batch->error) std::rethrow_exception(batch->error);
      batch = &TakeNextBatch();
      if (taken_ == batch->lines && batch->error) std::rethrow_exception(batch->error);
    }
    return batch->bytes.data() + taken_++ * line_;
  }

  // Once the last row is out: the stream's end checked.
  void Finish() {
    if (!filler_.joinable()) {
      inflater_.InflateTheRest();
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return filler_done_; });
    if (end_error_) std::rethrow_exception(end_error_);
  }

 private:
  // Batches inflated ahead, each of kInflatedPiece at most: one being read,
  // one being filled, and room for the thread to run ahead of short stalls.
  static constexpr std::size_t kBatchesAhead = 4;
  // Image data this large (in filtered bytes) is inflated ahead: below it a thread costs more than it saves.
  static constexpr std::uint64_t kInflateAheadFrom = std::uint64_t{4} << 20;

  struct Batch {
    Bytes bytes;
    std::size_t lines = 0;     // whole rows inflated into it
    std::exception_ptr error;  // what stopped it short of its rows, if anything
    bool full = false;         // ready to be read (with the thread only)
  };

  // Fills `batch` with the next rows; damage ends it early, its rows before the damage kept.
  void FillBatch(Batch& batch) {
    const std::size_t lines = static_cast<std::size_t>(std::min<std::uint64_t>(batch_lines_, lines_left_to_fill_));
    std::size_t held = 0;
    batch.error = nullptr;
    try {
      inflater_.Fill(std::span(batch.bytes.data(), lines * line_), held);
    } catch (...) {
      batch.error = std::current_exception();
    }
    batch.lines = held / line_;
    lines_left_to_fill_ -= batch.lines;
  }

  Batch& TakeNextBatch() {
    taken_ = 0;
    if (!filler_.joinable()) {
      reading_ = true;
      FillBatch(batches_[0]);
      return batches_[0];
    }
    std::unique_lock lock(mutex_);
    // The batch read so far goes back to the thread; the first is only waited for.
    if (reading_) {
      batches_[current_].full = false;
      current_ = (current_ + 1) % batches_.size();
      changed_.notify_all();
    }
    reading_ = true;
    changed_.wait(lock, [this] { return batches_[current_].full; });
    return batches_[current_];
  }

  // The thread: batches filled in turn while one is free, then the stream's end.
  void FillAhead() {
    for (std::size_t next = 0;; next = (next + 1) % batches_.size()) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !batches_[next].full; });
        if (stopping_) return;
      }
      Batch& batch = batches_[next];
      FillBatch(batch);
      const bool last = batch.error || lines_left_to_fill_ == 0;
      std::exception_ptr end_error;
      if (last && !batch.error) {
        try {
          inflater_.InflateTheRest();
        } catch (...) {
          end_error = std::current_exception();
        }
      }
      {
        const std::lock_guard lock(mutex_);
        batch.full = true;
        if (last) {
          end_error_ = end_error;
          filler_done_ = true;
        }
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  ImageDataInflater& inflater_;
  const std::size_t line_;
  std::uint64_t lines_left_to_fill_;  // the filler's own (the thread's, when there is one)
  std::size_t batch_lines_ = 1;
  std::vector<Batch> batches_;
  std::size_t current_ = 0;  // the batch being read
  std::size_t taken_ = 0;    // its rows handed out
  bool reading_ = false;     // a batch was taken (from the thread, when there is one)
  std::thread filler_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool filler_done_ = false;
  std::exception_ptr end_error_;  // of the stream's end, from the thread
};

class StreamedPngSource final : public PictureSource {
 public:
  StreamedPngSource(ByteSource& input, const PlainHead& head, zstream::Engine engine, InflateAhead ahead)
      : head_(head),
        ahead_(ahead),
        row_bytes_((static_cast<std::size_t>(head.info.width) * head.channels * head.depth + 7) / 8),
        pixel_bytes_(std::max<std::size_t>(1, head.channels * head.depth / 8)),
        inflater_(input, head.first_idat, static_cast<std::uint64_t>(head.info.height) * (row_bytes_ + 1), engine) {}

  const PictureInfo& Info() const override { return head_.info; }

  void ReadRows(std::span<std::uint8_t> out, int rows) override {
    const std::size_t out_row = head_.info.RowBytes();
    // The caller's strip must be whole rows, and no more rows than are left.
    if (rows < 0 || rows > head_.info.height - next_row_ || out.size() != static_cast<std::size_t>(rows) * out_row)
      throw std::invalid_argument("StreamedPngSource::ReadRows: strip does not match the rows left");
    if (!filtered_rows_) AllocateRowBuffers();
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* filtered = filtered_rows_->Next();
      std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * out_row;
      if (head_.channels == 3) {
        // RGB rows are unfiltered beside the strip, which takes them with an alpha.
        Unfilter(filtered, previous_.data(), unfiltered_.data());
        previous_.swap(unfiltered_);
        AddAlpha(previous_.data(), row);
      } else if (head_.depth == 8) {
        // Unfiltered in place (indices, grey, RGBA): the row above is the one
        // just written, or the last of the previous strip.
        const std::uint8_t* above = r > 0 ? row - out_row : previous_.data();
        Unfilter(filtered, above, row);
        if (r + 1 == rows) std::memcpy(previous_.data(), row, row_bytes_);
      } else {
        Unfilter(filtered, previous_.data(), packed_.data());
        std::memcpy(previous_.data(), packed_.data(), row_bytes_);
        UnpackIndices(packed_, head_.depth, std::span<std::uint8_t>(row, static_cast<std::size_t>(head_.info.width)));
      }
      if (head_.grey && head_.depth < 8) ScaleGrey(row);
      ++next_row_;
    }
    if (next_row_ == head_.info.height && rows > 0) filtered_rows_->Finish();
  }

 private:
  // The buffers of a row or two, made only once rows are asked for: the
  // header's size alone, which the caller may still refuse, allocates nothing.
  void AllocateRowBuffers() {
    previous_.assign(row_bytes_, 0);
    if (head_.depth < 8) packed_.assign(row_bytes_, 0);
    if (head_.channels == 3) unfiltered_.assign(row_bytes_, 0);
    filtered_rows_.emplace(inflater_, row_bytes_ + 1, static_cast<std::uint64_t>(head_.info.height), ahead_);
  }

  // The filters predict each byte from the same sample of the pixel to the
  // left (pixel_bytes_ back; a byte back below 8 bits) and of the row above.
  void Unfilter(const std::uint8_t* filtered, const std::uint8_t* above, std::uint8_t* out) const {
    const std::uint8_t* in = filtered + 1;
    const std::size_t n = row_bytes_;
    const std::size_t left = pixel_bytes_;
    switch (filtered[0]) {
      case png::kFilterNone:
        std::memcpy(out, in, n);
        break;
      case png::kFilterSub:
        std::memcpy(out, in, left);
        for (std::size_t x = left; x < n; ++x) out[x] = static_cast<std::uint8_t>(in[x] + out[x - left]);
        break;
      case png::kFilterUp:
        for (std::size_t x = 0; x < n; ++x) out[x] = static_cast<std::uint8_t>(in[x] + above[x]);
        break;
      case png::kFilterAverage:
        for (std::size_t x = 0; x < left; ++x) out[x] = static_cast<std::uint8_t>(in[x] + above[x] / 2);
        for (std::size_t x = left; x < n; ++x)
          out[x] = static_cast<std::uint8_t>(in[x] + (out[x - left] + above[x]) / 2);
        break;
      case png::kFilterPaeth:
        for (std::size_t x = 0; x < left; ++x) out[x] = static_cast<std::uint8_t>(in[x] + above[x]);
        for (std::size_t x = left; x < n; ++x)
          out[x] = static_cast<std::uint8_t>(in[x] + Paeth(out[x - left], above[x], above[x - left]));
        break;
      default:
        RefuseDamaged("row " + std::to_string(next_row_) + " has the unknown filter type " +
                      std::to_string(filtered[0]));
    }
  }

  // An RGB row as the RGBA libspng makes of it: opaque, but for the tRNS colour.
  void AddAlpha(const std::uint8_t* rgb, std::uint8_t* rgba) const {
    const std::size_t width = static_cast<std::size_t>(head_.info.width);
    for (std::size_t x = 0; x < width; ++x) {
      std::memcpy(rgba + 4 * x, rgb + 3 * x, 3);
      rgba[4 * x + 3] = 255;
    }
    if (!head_.rgb_key) return;
    for (std::size_t x = 0; x < width; ++x)
      if (std::memcmp(rgb + 3 * x, head_.key.data(), 3) == 0) rgba[4 * x + 3] = 0;
  }

  // Grey samples of fewer than 8 bits as 8-bit grey values.
  void ScaleGrey(std::uint8_t* row) const {
    const unsigned most = (1u << head_.depth) - 1;
    for (std::size_t x = 0; x < static_cast<std::size_t>(head_.info.width); ++x)
      row[x] = static_cast<std::uint8_t>(row[x] * 255u / most);
  }

  PlainHead head_;
  InflateAhead ahead_;
  std::size_t row_bytes_;
  std::size_t pixel_bytes_;  // bytes a pixel, at least 1: how far back the filters' left neighbour lies
  ImageDataInflater inflater_;
  std::optional<FilteredRows> filtered_rows_;  // made when rows are first asked for
  Bytes previous_;  // the row above, unfiltered (packed below 8 bits); zeros above the first
  Bytes packed_;
  Bytes unfiltered_;  // an RGB row, before it takes its alpha
  int next_row_ = 0;
};

}  // namespace

namespace {

// "indexed PNG, 8 bits", "grey PNG, 4 bits", "RGB PNG", "RGBA PNG".
std::string KindOf(const PlainHead& head) {
  if (head.channels == 4) return "RGBA PNG";
  if (head.channels == 3) return "RGB PNG";
  return std::string(head.grey ? "grey" : "indexed") + " PNG, " + Counted(head.depth, "bit");
}

}  // namespace

StreamedPngOpening OpenStreamedPngOrSayWhy(ByteSource& input, zstream::Engine engine, InflateAhead ahead) {
  ScannedHead scanned = HeadScanner(input).Scan();
  if (!scanned.head) return {nullptr, std::move(scanned.left_to_libspng), ""};
  return {std::make_unique<StreamedPngSource>(input, *scanned.head, engine, ahead), "", KindOf(*scanned.head)};
}

std::unique_ptr<PictureSource> OpenStreamedPng(ByteSource& input, zstream::Engine engine, InflateAhead ahead) {
  return OpenStreamedPngOrSayWhy(input, engine, ahead).source;
}

}  // namespace tilecast
