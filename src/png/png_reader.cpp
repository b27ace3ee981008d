// OpenPngSource and ReadPngPalette: libspng parses and inflates; this file
// chooses the decoded form for each kind of PNG, unpacks indices of fewer
// than 8 bits and hands rows out as they are decoded.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/bit_unpack.h"
#include "common/fatal_error.h"
#include "common/memory_limit.h"
#include "png/png.h"
#include "png/png_chunks.h"
#include "png/png_format.h"
#include "png/png_stream_reader.h"

namespace tilecast {
namespace {

// The most bytes libspng keeps per pixel of a row (16-bit RGBA), times the rows it keeps.
constexpr std::uint64_t kRowBufferBytesPerPixel = 8 * 4;
// libspng counts a little more than a kept chunk's length (its record, a
// terminating zero): this much room per chunk above the cap, so that what the
// caps let through, judged from the lengths, libspng reads too.
constexpr std::uint64_t kRecordRoom = 256;

// The most bytes libspng may take for one chunk and for the ancillary data it
// keeps (text, inflated text, profiles): libspng wants the first no larger than the second.
std::size_t ChunkLimit() {
  return static_cast<std::size_t>(png::AncillaryByteLimit() + kRecordRoom * png::kMostAncillaryChunks);
}

// Hands `visit` the type and length of each chunk up to the first image data,
// read from their headers alone (a chunk cut short or past the end ends the
// walk), until it returns true.
template <typename Visit>
void VisitChunksBeforeImageData(ByteView file, Visit visit) {
  std::size_t at = png::kSignature.size();
  // The walk stops at the end of the file, whatever a length says.
  while (HasBytes(file, at, png::kChunkLengthSize + png::kChunkTypeSize)) {
    const std::uint32_t length = ReadU32BE(file, at);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + png::kChunkLengthSize),
                                png::kChunkTypeSize);
    if (type == "IDAT" || visit(type, length)) return;
    if (file.size() - at - png::kChunkOverhead < length) return;
    at += png::kChunkOverhead + length;
  }
}

// libspng's limits on data tilecast never uses, said for what they are; "" for other errors.
std::string LimitReached(int error, ByteView file) {
  if (error != SPNG_EINVAL && error != SPNG_ECHUNK_LIMITS && error != SPNG_EMEM) return "";
  png::AncillaryTally tally;
  std::string passed;
  std::string compressed_text;
  VisitChunksBeforeImageData(file, [&](std::string_view type, std::uint32_t length) {
    if (compressed_text.empty() && (type == "zTXt" || type == "iTXt")) compressed_text = type;
    passed = tally.Add(type, length);
    return !passed.empty();
  });
  if (!passed.empty()) return passed;
  if (!compressed_text.empty() && error == SPNG_ECHUNK_LIMITS)
    return "text chunks (" + compressed_text + ") whose inflated text passes the " + std::to_string(tally.Limit()) +
           " bytes of ancillary data that are read; save the file without them";
  return "";
}

// The reason libspng gives, or the limit it reached in words.
std::string SpngReason(int error, ByteView file) {
  const std::string limit = LimitReached(error, file);
  return limit.empty() ? std::string(spng_strerror(error)) : limit;
}

[[noreturn]] void RefuseDamagedPng(int error, ByteView file) {
  FatalError(ErrorDetail("the file is a PNG, but libspng cannot read it: " + SpngReason(error, file)),
             "Bad png file\n");
}

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

#ifdef TILECAST_FUZZING_BUILD
// A mutated file almost never keeps its CRCs and its zlib checksum right: the
// fuzz build reads past them (and its CRC action below), so that the fuzzer
// reaches the code behind them. The program itself tests both.
constexpr int kContextFlags = SPNG_CTX_IGNORE_ADLER32;
#else
constexpr int kContextFlags = 0;
#endif

// A context over `file` whose limits follow the memory this process can be given.
Context NewContext(ByteView file) {
  // The zlib checksum stays on although it costs a tenth of the reading time:
  // without it a damaged byte near the end of the image data goes unnoticed,
  // since libspng stops reading once the last row is out.
  Context context(spng_ctx_new(kContextFlags));
  if (!context) FatalError("Not enough memory\n");
  const std::uint64_t memory = AllocatableMemory();
  // A row libspng cannot hold is refused by libspng before it allocates.
  const auto widest = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(png::kMaxSide), memory / kRowBufferBytesPerPixel));
  const auto tallest = static_cast<std::uint32_t>(png::kMaxSide);
  const std::size_t chunk_limit = ChunkLimit();
  int error = spng_set_png_buffer(context.get(), file.data(), file.size());
  if (error == 0) error = spng_set_image_limits(context.get(), std::max<std::uint32_t>(widest, 1), tallest);
  if (error == 0) error = spng_set_chunk_limits(context.get(), chunk_limit, chunk_limit);
#ifdef TILECAST_FUZZING_BUILD
  if (error == 0) error = spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
#endif
  if (error != 0) RefuseDamagedPng(error, file);
  return context;
}

bool IsIndexable(const spng_ihdr& header) {
  return header.color_type == SPNG_COLOR_TYPE_INDEXED ||
         (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE && header.bit_depth <= 8);
}

// A grey sample of `depth` bits as an 8-bit grey value, as libspng scales it.
std::uint8_t ScaleGrey(unsigned sample, unsigned depth) {
  const unsigned most = (1u << depth) - 1;
  return static_cast<std::uint8_t>(sample * 255 / most);
}

class PngSource final : public PictureSource {
 public:
  explicit PngSource(ByteView file) : file_(file), context_(NewContext(file)) {
    spng_ihdr header{};
    if (const int error = spng_get_ihdr(context_.get(), &header); error != 0) Refuse(error);
    info_.width = static_cast<int>(header.width);  // both at most 2^31 - 1: the image limits say so
    info_.height = static_cast<int>(header.height);
    interlaced_ = header.interlace_method != SPNG_INTERLACE_NONE;
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
      // Raw samples: libspng has no 8-bit index form, so indices of fewer bits are unpacked here.
      format_ = SPNG_FMT_PNG;
      packed_depth_ = header.bit_depth;
      ReadPalette();
    } else if (IsIndexable(header)) {
      format_ = SPNG_FMT_G8;
      ReadGreyKey(header.bit_depth);
    } else {
      format_ = SPNG_FMT_RGBA8;
      flags_ = SPNG_DECODE_TRNS;
      info_.kind = PictureInfo::Kind::kTruecolour;
      spng_trns key{};
      info_.has_alpha = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                        spng_get_trns(context_.get(), &key) == 0;
    }
    if (const int error = spng_decoded_image_size(context_.get(), format_, &image_bytes_); error != 0)
      Refuse(error);
    decoded_row_bytes_ = image_bytes_ / header.height;
  }

  const PictureInfo& Info() const override { return info_; }

  void ReadRows(std::span<std::uint8_t> out, int rows) override {
    // The caller's strip must be whole rows, and no more rows than are left.
    if (rows < 0 || rows > info_.height - next_row_ ||
        out.size() != static_cast<std::size_t>(rows) * info_.RowBytes())
      throw std::invalid_argument("PngSource::ReadRows: strip does not match the rows left");
    if (!started_) Start();
    for (int r = 0; r < rows; ++r) {
      std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * info_.RowBytes();
      if (interlaced_) {
        std::memcpy(row, whole_.data() + static_cast<std::size_t>(next_row_) * info_.RowBytes(), info_.RowBytes());
      } else if (packed_depth_ < 8) {
        DecodeRow(packed_row_.data());
        UnpackIndices(packed_row_, packed_depth_, std::span<std::uint8_t>(row, static_cast<std::size_t>(info_.width)));
      } else {
        DecodeRow(row);
      }
      ++next_row_;
    }
  }

 private:
  void ReadPalette() {
    info_.has_palette = true;
    spng_plte plte{};
    // An indexed file without PLTE is damaged; libspng says so.
    if (const int error = spng_get_plte(context_.get(), &plte); error != 0) Refuse(error);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(plte.n_entries, 256); ++i) {
      info_.palette[3 * i] = plte.entries[i].red;
      info_.palette[3 * i + 1] = plte.entries[i].green;
      info_.palette[3 * i + 2] = plte.entries[i].blue;
    }
    spng_trns trns{};
    const int error = spng_get_trns(context_.get(), &trns);
    if (error == SPNG_ECHUNKAVAIL) return;  // no tRNS: every entry opaque
    if (error != 0) Refuse(error);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(trns.n_type3_entries, 256); ++i)
      info_.alpha[i] = trns.type3_alpha[i];
  }

  void ReadGreyKey(unsigned depth) {
    spng_trns trns{};
    const int error = spng_get_trns(context_.get(), &trns);
    if (error == SPNG_ECHUNKAVAIL) return;
    if (error != 0) Refuse(error);
    // A key beyond the depth matches no pixel.
    if (trns.gray < (1u << depth)) info_.alpha[ScaleGrey(trns.gray, depth)] = 0;
  }

  void Start() {
    started_ = true;
    if (const int error = spng_decode_image(context_.get(), nullptr, 0, format_, flags_ | SPNG_DECODE_PROGRESSIVE);
        error != 0)
      Refuse(error);
    if (interlaced_)
      Deinterlace();
    else if (packed_depth_ < 8)
      packed_row_ = Bytes(decoded_row_bytes_);
  }

  // Passes fill rows all over the picture, so it is gathered whole here, one
  // pass's scanline at a time (libspng's own deinterlacing misplaces samples
  // of fewer than 8 bits).
  void Deinterlace() {
    const std::size_t picture_bytes = info_.RowBytes() * static_cast<std::size_t>(info_.height);
    if (!MemoryCanHold(picture_bytes)) FatalError("Not enough memory\n");
    whole_ = Bytes(picture_bytes);
    Bytes scanline(decoded_row_bytes_);
    Bytes samples(static_cast<std::size_t>(info_.width));
    const std::size_t pixel_bytes = info_.RowBytes() / static_cast<std::size_t>(info_.width);
    // Adam7: each pass's first column and column step.
    constexpr std::size_t kFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::size_t kColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    for (;;) {
      spng_row_info row{};
      if (const int error = spng_get_row_info(context_.get(), &row); error != 0) Refuse(error);
      const int error = spng_decode_scanline(context_.get(), scanline.data(), scanline.size());
      if (error != 0 && error != SPNG_EOI) Refuse(error);
      // libspng names rows and passes of the picture; a name outside it would be its fault, not a write here.
      if (row.pass < 0 || row.pass > 6 || row.row_num >= static_cast<std::uint32_t>(info_.height))
        throw std::logic_error("PngSource: libspng named a row outside the picture");
      const std::size_t first = kFirstColumn[row.pass];
      const std::size_t step = kColumnStep[row.pass];
      const std::size_t width = static_cast<std::size_t>(info_.width);
      const std::size_t count = first < width ? (width - first + step - 1) / step : 0;
      const std::uint8_t* pass_pixels = scanline.data();
      if (packed_depth_ < 8) {
        UnpackIndices(scanline, packed_depth_, std::span<std::uint8_t>(samples.data(), count));
        pass_pixels = samples.data();
      }
      std::uint8_t* out = whole_.data() + row.row_num * info_.RowBytes();
      for (std::size_t k = 0; k < count; ++k)
        std::memcpy(out + (first + k * step) * pixel_bytes, pass_pixels + k * pixel_bytes, pixel_bytes);
      if (error == SPNG_EOI) return;
    }
  }

  void DecodeRow(std::uint8_t* out) {
    const int error = spng_decode_row(context_.get(), out, decoded_row_bytes_);
    // SPNG_EOI comes with the last row, which is whole.
    if (error != 0 && !(error == SPNG_EOI && next_row_ + 1 == info_.height)) Refuse(error);
  }

  [[noreturn]] void Refuse(int error) const { RefuseDamagedPng(error, file_); }

  ByteView file_;
  Context context_;
  PictureInfo info_;
  spng_format format_ = SPNG_FMT_PNG;
  int flags_ = 0;
  unsigned packed_depth_ = 8;  // bits of an index that must be unpacked (8: none)
  bool interlaced_ = false;
  bool started_ = false;
  std::size_t image_bytes_ = 0;        // the decoded picture in `format_`
  std::size_t decoded_row_bytes_ = 0;  // one row of it
  Bytes packed_row_;                   // one row of packed indices
  Bytes whole_;                        // an interlaced file's whole picture, as ReadRows hands it out
  int next_row_ = 0;
};

}  // namespace

bool HasPngSignature(ByteView file) {
  return file.size() >= png::kSignature.size() && std::equal(png::kSignature.begin(), png::kSignature.end(), file.begin());
}

std::unique_ptr<PictureSource> OpenLibspngSource(ByteView file) { return std::make_unique<PngSource>(file); }

namespace {

// The streaming reader over bytes in memory, which it keeps the view of.
class StreamedFromMemory final : public PictureSource {
 public:
  explicit StreamedFromMemory(ByteView file) : bytes_(file) {}
  bool Open() {
    source_ = OpenStreamedPng(bytes_);
    return source_ != nullptr;
  }
  const PictureInfo& Info() const override { return source_->Info(); }
  void ReadRows(std::span<std::uint8_t> out, int rows) override { source_->ReadRows(out, rows); }

 private:
  MemoryByteSource bytes_;
  std::unique_ptr<PictureSource> source_;
};

}  // namespace

std::unique_ptr<PictureSource> OpenPngSource(ByteView file) {
  auto streamed = std::make_unique<StreamedFromMemory>(file);
  if (streamed->Open()) return streamed;
  return OpenLibspngSource(file);
}

std::optional<Palette> ReadPngPalette(ByteView file, std::string* limit) {
  if (!HasPngSignature(file)) return std::nullopt;
  try {
    Context context = NewContext(file);
    spng_plte plte{};
    if (const int error = spng_get_plte(context.get(), &plte); error != 0) {
      if (limit != nullptr) *limit = LimitReached(error, file);
      return std::nullopt;
    }
    Palette palette{};
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(plte.n_entries, 256); ++i) {
      palette[3 * i] = plte.entries[i].red;
      palette[3 * i + 1] = plte.entries[i].green;
      palette[3 * i + 2] = plte.entries[i].blue;
    }
    return palette;
  } catch (const FatalErrorReport&) {
    return std::nullopt;
  }
}

}  // namespace tilecast
