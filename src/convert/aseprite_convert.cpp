// Aseprite's sprite files both ways. A file tilecast writes carries, in the
// sprite's user data, the DC6 fields a picture cannot show (the header, a
// frame's flip and reserved words, the size and offsets of frames without
// pixels), so that the DC6 file comes back byte for byte.
#include "convert/aseprite_convert.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "aseprite/aseprite.h"
#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/console.h"
#include "common/file_output.h"
#include "common/image_buffer.h"
#include "common/memory_limit.h"
#include "common/ordered_work.h"
#include "common/output_sink.h"
#include "convert/foreign_files.h"
#include "convert/sprite_convert.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "palette/colour_match.h"
#include "palette/error_diffusion.h"
#include "palette/match_report.h"
#include "palette/transparency_rules.h"

namespace tilecast {
namespace {

constexpr const char* kRecordFirstLine = "tilecast dc6";
constexpr const char* kSliceName = "origin";
// Cel places are signed 16-bit and the canvas's sides 16-bit.
constexpr int kMostCelPlace = 0x7FFF;
// What a file tilecast wrote records of its DC6 file.
struct Dc6Record {
  SpriteHeader header;
  struct Extra {
    std::uint32_t flip = 0;
    std::uint32_t reserved = 0;
    bool empty = false;  // a frame without pixels: its size and offsets
    std::int32_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  };
  std::vector<Extra> frames;  // by the file's frame index
};

std::string RecordText(const SpriteManifest& manifest) {
  std::ostringstream out;
  const SpriteHeader& h = manifest.header;
  out << kRecordFirstLine << "\nversion " << h.version << "\nflags " << h.flags << "\nencoding " << h.encoding
      << "\ntermination " << h.termination[0] << ' ' << h.termination[1] << ' ' << h.termination[2] << ' '
      << h.termination[3] << "\ndirections " << h.directions << "\n";
  for (std::size_t i = 0; i < manifest.frames.size(); ++i) {
    const SpriteFrame& f = manifest.frames[i];
    if (f.flip != 0) out << "flip " << i << ' ' << f.flip << "\n";
    if (f.reserved != 0) out << "reserved " << i << ' ' << f.reserved << "\n";
    if (f.Empty()) out << "empty " << i << ' ' << f.width << ' ' << f.height << ' ' << f.offset_x << ' ' << f.offset_y << "\n";
  }
  return out.str();
}

// The record of a file tilecast wrote; nothing for any other file (a line it
// cannot read makes the whole record count for nothing).
std::optional<Dc6Record> ReadRecord(const std::string& text, std::size_t frame_count) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordFirstLine) return std::nullopt;
  Dc6Record record;
  record.header.termination = {dc6::kTerminator, dc6::kTerminator, dc6::kTerminator, dc6::kTerminator};
  record.frames.resize(frame_count);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    const auto frame = [&]() -> Dc6Record::Extra* {
      std::size_t i = 0;
      if (!(words >> i) || i >= frame_count) return nullptr;
      return &record.frames[i];
    };
    bool read = true;
    if (key == "version") {
      read = static_cast<bool>(words >> record.header.version);
    } else if (key == "flags") {
      read = static_cast<bool>(words >> record.header.flags);
    } else if (key == "encoding") {
      read = static_cast<bool>(words >> record.header.encoding);
    } else if (key == "termination") {
      for (int& t : record.header.termination) read = read && words >> t && t >= 0 && t <= 255;
    } else if (key == "directions") {
      read = static_cast<bool>(words >> record.header.directions);
    } else if (Dc6Record::Extra* f = (key == "flip" || key == "reserved" || key == "empty") ? frame() : nullptr) {
      if (key == "flip") read = static_cast<bool>(words >> f->flip);
      if (key == "reserved") read = static_cast<bool>(words >> f->reserved);
      if (key == "empty") {
        read = static_cast<bool>(words >> f->width >> f->height >> f->offset_x >> f->offset_y);
        f->empty = read;
      }
    } else {
      read = false;
    }
    if (!read) return std::nullopt;
  }
  return record;
}

// The frames of a tag in the order it plays: reversed, or there and back
// without playing either end twice.
std::vector<int> TagFrames(const aseprite::Tag& tag) {
  std::vector<int> frames;
  for (int i = tag.from; i <= tag.to; ++i) frames.push_back(i);
  if (tag.direction == aseprite::kReverse || tag.direction == aseprite::kPingPongReverse)
    std::reverse(frames.begin(), frames.end());
  if (tag.direction == aseprite::kPingPong || tag.direction == aseprite::kPingPongReverse)
    for (std::size_t i = frames.size() >= 2 ? frames.size() - 2 : 0; i >= 1 && i < frames.size(); --i)
      frames.push_back(frames[i]);
  return frames;
}

std::string FrameCount(std::size_t count) { return Counted(count, "frame"); }

struct Direction {
  std::string tag;  // "" without tags
  std::vector<int> frames;
};

// The directions of the sprite: every tag (each its own with -split-tags,
// only the one -tag names), else one direction of every frame.
std::vector<std::vector<Direction>> Sprites(const RunSettings& state, const aseprite::Sprite& sprite,
                                            const std::string& label) {
  const int frame_count = static_cast<int>(sprite.frames.size());
  std::vector<Direction> tags;
  for (const aseprite::Tag& t : sprite.tags) {
    // A tag past the last frame names frames that are not there.
    if (t.from > t.to || t.to >= frame_count)
      FatalError("%s: tag \"%s\" holds frames %i to %i of the %i the file has\n", label.c_str(), t.name.c_str(),
                 t.from, t.to, frame_count);
    tags.push_back({t.name, TagFrames(t)});
  }
  if (!state.tag_name.empty()) {
    for (const Direction& d : tags)
      if (d.tag == state.tag_name) return {{d}};
    std::string names;
    for (const Direction& d : tags) names += (names.empty() ? "\"" : ", \"") + d.tag + "\"";
    FatalError("%s: no tag is named \"%s\" (its tags: %s)\n", label.c_str(), state.tag_name.c_str(),
               names.empty() ? "none" : names.c_str());
  }
  if (tags.empty()) {
    Direction all;
    for (int i = 0; i < frame_count; ++i) all.frames.push_back(i);
    return {{all}};
  }
  if (state.split_tags) {
    std::vector<std::vector<Direction>> each;
    for (const Direction& d : tags) each.push_back({d});
    return each;
  }
  for (const Direction& d : tags)
    if (d.frames.size() != tags[0].frames.size())
      FatalError("%s: tag \"%s\" plays %s and tag \"%s\" %s: every direction of a DC6 file has as many; "
                 "convert one tag with -tag NAME, or each to a file of its own with -split-tags\n",
                 label.c_str(), d.tag.c_str(), FrameCount(d.frames.size()).c_str(), tags[0].tag.c_str(),
                 FrameCount(tags[0].frames.size()).c_str());
  return {tags};
}

struct CanvasPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The origin of `frame`: the pivot of the first slice that has one (its key
// for that frame), else -anchor, else the canvas's bottom centre.
CanvasPoint OriginOf(const RunSettings& state, const aseprite::Sprite& sprite, int frame) {
  for (const aseprite::Slice& s : sprite.slices) {
    const aseprite::SliceKey* key = nullptr;
    for (const aseprite::SliceKey& k : s.keys)
      if (k.frame <= static_cast<std::uint32_t>(frame) && (key == nullptr || k.frame >= key->frame)) key = &k;
    if (key != nullptr && key->has_pivot)
      return {static_cast<std::int64_t>(key->x) + key->pivot_x, static_cast<std::int64_t>(key->y) + key->pivot_y};
  }
  if (state.has_anchor) return {state.anchor_x, state.anchor_y};
  return {sprite.width / 2, sprite.height - 1};
}

// What -remap did to one frame's pixels, for its notices.
struct FrameRemapTally {
  std::uint64_t moved = 0;
  std::int64_t largest = 0;  // squared OKLab distance
  // Opaque pixels of a colour the palette holds only at the transparent index, by colour: how many, the index taken.
  std::map<std::uint32_t, std::pair<std::uint64_t, int>> kept_visible;
  void Add(std::int64_t squared_distance) {
    ++moved;
    largest = std::max(largest, squared_distance);
  }
};

// Turns one composited canvas into DC6 indices, the box its cels cover.
class FramePixels {
 public:
  FramePixels(const RunSettings& state, const aseprite::Sprite& sprite, const std::string& label)
      : sprite_(sprite), label_(label), lookup_(state.palette), remap_(state.remap) {
    if (sprite.mode == aseprite::ColourMode::kIndexed) {
      transcol_ = state.transparency ? state.transcol & 0xFF : sprite.transparent_index;
    } else {
      // Colours are matched to the active palette, which a truecolour file cannot bring along.
      if (state.palette_file.empty())
        FatalError(ErrorDetail("Name the palette its colours are to be matched to with -pal"),
                   "%s: an RGBA or grayscale Aseprite file needs a palette\n", label.c_str());
      transcol_ = state.transparency ? state.transcol & 0xFF : 0;
      palette_ = state.palette;
    }
  }
  int Transcol() const { return transcol_; }
  // True when a frame's pixels are the canvas's own, which Cut copies as they are.
  bool CutsACopy() const {
    return sprite_.mode == aseprite::ColourMode::kIndexed && transcol_ == sprite_.transparent_index;
  }

  // The frame's pixels into `out`, whose memory is used again frame after
  // frame, and what -remap did into `tally`. Pure: frames are cut on several threads at once.
  void Cut(const aseprite::Canvas& canvas, int frame, ImageBuffer& out, FrameRemapTally& tally) const {
    tally = {};
    out.width = out.height = 0;
    if (canvas.Empty()) return;
    out.width = canvas.x1 - canvas.x0;
    out.height = canvas.y1 - canvas.y0;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const auto fill = static_cast<std::uint8_t>(transcol_);
    std::uint64_t partly = 0, unmatched = 0;
    // Made for the frame's first pixel to remap.
    struct Remapping {
      Remapping(const Palette& palette, int transcol, const ImageBuffer& frame)
          : nearest(palette, transcol,
                    static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height)),
            diffusion(palette, frame.width) {}
      NearestColour nearest;
      ErrorDiffusion diffusion;
    };
    std::optional<Remapping> remapping;
    for (int y = 0; y < out.height; ++y) {
      const std::size_t row = static_cast<std::size_t>(canvas.y0 + y) * static_cast<std::size_t>(canvas.width) +
                              static_cast<std::size_t>(canvas.x0);
      std::uint8_t* pixel = out.Row(y);
      if (canvas.mode == aseprite::ColourMode::kIndexed) {
        const std::uint8_t* index = canvas.pixels.data() + row;
        // A pixel no layer set holds the file's transparent index: where that is the fill, the row is a copy.
        if (CutsACopy()) {
          std::copy(index, index + out.width, pixel);
          continue;
        }
        const std::uint8_t* covered = canvas.covered.data() + row;
        for (int x = 0; x < out.width; ++x) pixel[x] = covered[x] != 0 ? index[x] : fill;
        continue;
      }
      bool any_dithered = false;
      for (int x = 0; x < out.width; ++x) {
        const std::uint8_t* rgba = canvas.pixels.data() + (row + static_cast<std::size_t>(x)) * 4;
        pixel[x] = fill;
        const Opacity opacity = OpacityOf(rgba[3], remap_);
        if (opacity == Opacity::kClear) continue;
        if (opacity == Opacity::kPartly) {
          ++partly;
          continue;
        }
        const int index = MatchOpaque(rgba);
        if (index >= 0) {
          pixel[x] = static_cast<std::uint8_t>(index);
        } else if (remap_ == ColourRemap::kRefuse) {
          ++unmatched;
        } else {
          // Under -remap, a colour the palette lacks takes the nearest; one it holds only at the transparent
          // index, the nearest other, undithered, as in a picture.
          if (!remapping) remapping.emplace(palette_, transcol_, out);
          if (lookup_.Find(PackColour(rgba)) == transcol_) {
            const int other = remapping->nearest.Find(PackColour(rgba)).index;
            pixel[x] = static_cast<std::uint8_t>(other);
            auto& kept = tally.kept_visible[PackColour(rgba)];
            kept = {kept.first + 1, other};
          } else if (remap_ == ColourRemap::kNearest) {
            const NearestIndex nearest = remapping->nearest.Find(PackColour(rgba));
            pixel[x] = static_cast<std::uint8_t>(nearest.index);
            tally.Add(nearest.squared_distance);
          } else {
            remapping->diffusion.Mark(static_cast<std::size_t>(x), PackColour(rgba));
            any_dithered = true;
          }
        }
      }
      if (any_dithered)
        remapping->diffusion.Row(y, pixel, remapping->nearest,
                                 [&tally](std::size_t, std::int64_t distance) { tally.Add(distance); });
    }
    if (partly != 0)
      FatalError(ErrorDetail("A DC6 pixel is either there or not: make them opaque or clear in Aseprite, or give "
                             "-remap, which takes alpha below 128 as transparent"),
                 "%s: frame %i: %s partly transparent\n", label_.c_str(), frame,
                 Counted(partly, "pixel is", "pixels are").c_str());
    if (unmatched != 0)
      FatalError(ErrorDetail("Give the palette the file was drawn with with -pal, and the transparent index with "
                             "-transcol where a colour stands only there, or give -remap nearest or -remap dither "
                             "to take the nearest colours of the palette"),
                 "%s: frame %i: %s the palette lacks (or holds only at the transparent index %i)\n", label_.c_str(),
                 frame, Counted(unmatched, "pixel has a colour", "pixels have colours").c_str(), transcol_);
  }

 private:
  // The first index of the colour, never the transparent one.
  int MatchOpaque(const std::uint8_t* rgba) const {
    const int first = lookup_.Find(PackColour(rgba));
    if (first != transcol_) return first;
    for (int i = 0; i < 256; ++i)
      if (i != transcol_ && PackColour(palette_.data() + 3 * i) == PackColour(rgba)) return i;
    return -1;
  }

  const aseprite::Sprite& sprite_;
  const std::string& label_;
  PaletteLookup lookup_;
  Palette palette_{};
  int transcol_ = 0;
  ColourRemap remap_;
};

void WriteOneDc6(const RunSettings& state, const aseprite::Sprite& sprite, ByteView file,
                 const std::vector<Direction>& directions, const std::string& output_base, const std::string& label) {
  const std::size_t frames_each = directions[0].frames.size();
  const std::size_t total = frames_each * directions.size();
  // A DC6 file holds at most this many frames.
  if (total > static_cast<std::size_t>(kMaxBlocks))
    FatalError("%s: %zu frames, and a DC6 file holds at most %i\n", label.c_str(), total, kMaxBlocks);
  if (total == 0) FatalError("%s: the file has no frame\n", label.c_str());
  const std::optional<Dc6Record> record = ReadRecord(sprite.user_text, sprite.frames.size());
  SpriteHeader header;
  header.version = dc6::kVersion;
  header.flags = dc6::kFlagsWritten;
  header.encoding = dc6::kEncodingWritten;
  header.termination.fill(dc6::kTerminator);
  if (record) header = record->header;
  // The recorded count stands only while the tags still make that many directions (0 reads as 1).
  if (!record || header.DirectionCount() != static_cast<int>(directions.size()))
    header.directions = static_cast<std::int32_t>(directions.size());
  header.frames = static_cast<std::int32_t>(frames_each);

  FramePixels convert(state, sprite, label);
  const aseprite::Limits limits{state.max_pixels};
  const std::string output_name = FormOutputName(state, "%s.dc6", output_base.c_str());
  const std::unique_ptr<OutputFile> out = CreateOutputFile(state.output_folder, output_name, 0);
  // The sheet and the animations are made from the DC6 file as written: it is kept in memory for them.
  const bool laid_out = state.sheet || state.gif;
  MemorySink kept;
  OutputSink& stream = laid_out ? static_cast<OutputSink&>(kept) : *out;
  SpriteDc6Encoder encoder(state, header, convert.Transcol(), total, stream);
  // Frames are composited, cut and coded side by side on the work pool, each
  // on a canvas lent to its task, and written in order as each is done.
  struct Workspace {
    aseprite::Canvas canvas;
    ImageBuffer picture;
  };
  struct Coded {
    SpriteFrame frame;
    int index = 0;             // the frame's in the file
    std::uint64_t pixels = 0;  // those of the frame's picture
    SpriteDc6Encoder::CodedFrame codes;
    FrameRemapTally remapped;
  };
  Lender<Workspace> workspaces;
  const auto code = [&](std::size_t n, Coded& coded) {
    const int index = directions[n / frames_each].frames[n % frames_each];
    const Lender<Workspace>::Loan space = workspaces.Borrow();
    aseprite::Canvas& canvas = space->canvas;
    ImageBuffer& picture = space->picture;
    // Where a frame is the canvas's pixels as they are, no pixel's cover is asked for.
    canvas.keep_covered = !convert.CutsACopy();
    aseprite::Composite(sprite, file, index, label, limits, canvas);
    coded.index = index;
    coded.remapped = {};
    SpriteFrame& f = coded.frame;
    f = SpriteFrame{};
    f.direction = static_cast<int>(n / frames_each);
    f.frame = static_cast<int>(n % frames_each);
    // Where the frame's pixels are the canvas's, they are coded where they lie (f.x, f.y on the canvas).
    const bool in_place = convert.CutsACopy() && !canvas.Empty();
    if (in_place) {
      std::swap(picture.pixels, canvas.pixels);
      picture.width = canvas.width;
      picture.height = canvas.height;
      f.x = canvas.x0;
      f.y = canvas.y0;
      f.width = canvas.x1 - canvas.x0;
      f.height = canvas.y1 - canvas.y0;
    } else {
      convert.Cut(canvas, index, picture, coded.remapped);
      f.width = picture.width;
      f.height = picture.height;
    }
    const CanvasPoint origin = OriginOf(state, sprite, index);
    const std::int64_t offset_x = canvas.x0 - origin.x, offset_y = canvas.y1 - 1 - origin.y;
    // The offsets are 32-bit fields of the DC6 file.
    if (offset_x < INT32_MIN || offset_x > INT32_MAX || offset_y < INT32_MIN || offset_y > INT32_MAX)
      FatalError("%s: frame %i: its offsets from the origin, %lld,%lld, pass the 32-bit range\n", label.c_str(),
                 index, static_cast<long long>(offset_x), static_cast<long long>(offset_y));
    f.offset_x = static_cast<std::int32_t>(offset_x);
    f.offset_y = static_cast<std::int32_t>(offset_y);
    if (canvas.Empty()) f.offset_x = f.offset_y = 0;
    if (record) {
      const Dc6Record::Extra& extra = record->frames[static_cast<std::size_t>(index)];
      f.flip = extra.flip;
      f.reserved = extra.reserved;
      // A frame left without pixels keeps the size and offsets it had, unless it has been drawn in since.
      if (extra.empty && canvas.Empty())
        f.width = extra.width, f.height = extra.height, f.offset_x = extra.offset_x, f.offset_y = extra.offset_y;
    }
    // The pixels of the frame's box; none for an empty one, whatever size its record gives it.
    coded.pixels = canvas.Empty() ? 0
                                  : static_cast<std::uint64_t>(canvas.x1 - canvas.x0) *
                                        static_cast<std::uint64_t>(canvas.y1 - canvas.y0);
    encoder.Code(f, picture, coded.codes);
    // The canvas takes its memory back for the next frame.
    if (in_place) std::swap(picture.pixels, canvas.pixels);
  };
  std::uint64_t pixels = 0;
  // Printed once every frame is cut: a later frame's refusal writes nothing, and says nothing of these.
  std::string remap_notices;
  InOrderOnPool<Coded>(total, code, [&](std::size_t, const Coded& coded) {
    pixels += coded.pixels;
    CheckOutputPixels(state, pixels);
    const std::string where = label + ": frame " + std::to_string(coded.index) + ": ";
    for (const auto& [colour, kept] : coded.remapped.kept_visible)
      remap_notices += KeptVisibleNotice(where, kept.first, colour, state.palette_file, convert.Transcol(), kept.second,
                                         state.palette, "");
    if (coded.remapped.moved > 0)
      remap_notices += MovedNotice(where, coded.remapped.moved, coded.remapped.largest, state.palette_file, state.remap);
    encoder.PutCoded(coded.frame, coded.codes);
  });
  std::fputs(remap_notices.c_str(), LossConsole(state));
  if (laid_out) out->Write(kept.Contents());
  out->Commit();
  std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
  if (!laid_out) return;
  ConvertSpriteDC6(state, output_name, kept.Contents());
}

// The settings in force for an Aseprite file: an indexed file's own palette
// is the active one, unless -pal named one.
RunSettings WithFilePalette(RunSettings settings, const aseprite::Sprite& sprite, ByteView file) {
  if (!settings.palette_file.empty() || sprite.mode != aseprite::ColourMode::kIndexed) return settings;
  const std::array<std::uint32_t, 256> colours = aseprite::PaletteAt(sprite, file, 0);
  for (std::size_t i = 0; i < colours.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) settings.palette[3 * i + c] = static_cast<std::uint8_t>(colours[i] >> (8 * c));
  return settings;
}

// The slice key of a frame: its origin, where its offsets count from. A pivot
// beyond 32 bits is shared with the key's place.
aseprite::SliceKey PivotKey(const SpriteFrame& f, const aseprite::WrittenCel& cel, std::size_t index,
                            const aseprite::WrittenSprite& out) {
  const std::int64_t pivot_x = cel.x - static_cast<std::int64_t>(f.offset_x);
  const std::int64_t pivot_y = cel.y + f.height - 1 - static_cast<std::int64_t>(f.offset_y);
  const auto beyond = [](std::int64_t v) { return v > INT32_MAX || v < INT32_MIN; };
  aseprite::SliceKey key;
  key.frame = static_cast<std::uint32_t>(index);
  key.x = static_cast<std::int32_t>(beyond(pivot_x) ? pivot_x / 2 : 0);
  key.y = static_cast<std::int32_t>(beyond(pivot_y) ? pivot_y / 2 : 0);
  key.width = static_cast<std::uint32_t>(out.width);
  key.height = static_cast<std::uint32_t>(out.height);
  key.has_pivot = true;
  key.pivot_x = static_cast<std::int32_t>(pivot_x - key.x);
  key.pivot_y = static_cast<std::int32_t>(pivot_y - key.y);
  return key;
}

}  // namespace

void ConvertAsepriteToDc6(const RunSettings& state, const std::string& input_name, ByteView file) {
  const aseprite::Sprite sprite = aseprite::ReadSprite(file, input_name, {state.max_pixels});
  const std::vector<std::vector<Direction>> sprites = Sprites(state, sprite, input_name);
  std::fprintf(state.console, "Aseprite %s: %i x %i, %s, %s, %s\n", input_name.c_str(), sprite.width, sprite.height,
               FrameCount(sprite.frames.size()).c_str(), Counted(sprite.layers.size(), "layer").c_str(),
               Counted(sprite.tags.size(), "tag").c_str());
  std::string base = input_name;
  StripExtension(base);
  const RunSettings in_force = WithFilePalette(state, sprite, file);
  std::vector<std::string> tags;
  for (const std::vector<Direction>& directions : sprites) tags.push_back(directions[0].tag);
  const std::vector<std::string> bases = state.split_tags ? TagFileBases(base, tags) : std::vector<std::string>{base};
  for (std::size_t i = 0; i < sprites.size(); ++i)
    WriteOneDc6(in_force, sprite, file, sprites[i], i < bases.size() ? bases[i] : base, input_name);
}

void WriteSpriteAseprite(const RunSettings& state, const LoadedDc6& dc6, const SpriteManifest& manifest,
                         const std::string& base) {
  const std::string name = FormOutputName(state, "%s.aseprite", base.c_str());
  RefuseToReplaceAsepriteFile(name);
  const SheetCells& cells = manifest.cells;
  if (cells.width > kMostCelPlace || cells.height > kMostCelPlace)
    FatalError("Sprite too large for an Aseprite canvas: its frames need %lld x %lld pixels, and a canvas holds %i "
               "x %i\n",
               static_cast<long long>(cells.width), static_cast<long long>(cells.height), kMostCelPlace, kMostCelPlace);
  aseprite::WrittenSprite out;
  out.width = static_cast<int>(std::max<std::int64_t>(1, cells.width));
  out.height = static_cast<int>(std::max<std::int64_t>(1, cells.height));
  out.transparent_index = manifest.transcol;
  for (int i = 0; i < 256; ++i) out.palette[static_cast<std::size_t>(i)] = PackColour(state.palette.data() + 3 * i);
  out.duration_ms = static_cast<int>(std::clamp<std::int64_t>(state.delay_ms, 1, 0xFFFF));
  out.user_text = RecordText(manifest);
  out.slice.name = kSliceName;
  const int frames_each = manifest.header.frames;
  for (int d = 0; d < manifest.header.DirectionCount(); ++d)
    out.tags.push_back({Printed("d%i", d), d * frames_each, d * frames_each + frames_each - 1, aseprite::kForward});
  // Each frame's place on the canvas: where it lies in its cell of the sheet.
  std::vector<aseprite::WrittenCel> places;
  for (std::size_t i = 0; i < manifest.frames.size(); ++i) {
    const SpriteFrame& f = manifest.frames[i];
    const std::int64_t cell_x = f.frame * (cells.width + cells.gutter), cell_y = f.direction * (cells.height + cells.gutter);
    aseprite::WrittenCel cel;
    cel.x = static_cast<int>(f.x - cell_x);
    cel.y = static_cast<int>(f.y - cell_y);
    if (!f.Empty()) {
      cel.width = f.width;
      cel.height = f.height;
      out.slice.keys.push_back(PivotKey(f, cel, i, out));
    }
    places.push_back(std::move(cel));
  }
  // One key stands until the next: keys that change nothing are left out.
  out.slice.keys.erase(std::unique(out.slice.keys.begin(), out.slice.keys.end(),
                                   [](const aseprite::SliceKey& a, const aseprite::SliceKey& b) {
                                     return a.x == b.x && a.y == b.y && a.pivot_x == b.pivot_x && a.pivot_y == b.pivot_y;
                                   }),
                       out.slice.keys.end());
  if (!out.slice.keys.empty()) out.slice.keys.front().frame = 0;

  const std::unique_ptr<OutputFile> file = CreateOutputFile(state.output_folder, name, 0);
  aseprite::SpriteWriter writer(out, static_cast<int>(places.size()), *file);
  // Frames are decoded and compressed side by side on the work pool, each
  // decoded in a picture lent to its task, and written in order as each is done.
  Lender<ImageBuffer> pictures;
  const auto compress = [&dc6, &places, &manifest, &pictures](std::size_t i, Bytes& stream) {
    const aseprite::WrittenCel& cel = places[i];
    if (cel.width <= 0) return;
    const Lender<ImageBuffer>::Loan picture = pictures.Borrow();
    // The frame decoded on its own, its transparent pixels the transparent index.
    RefillImageBuffer(*picture, cel.width, cel.height, static_cast<std::uint8_t>(manifest.transcol));
    const Dc6Block block = ReadBlockDC6(dc6.blocks[i]);
    // The decoder's notices were given when the transparent index was picked.
    DecodeBlockDC6(dc6.termination, DiscardingConsole(), block.data, block.length, cel.width, cel.height, *picture,
                   0, 0);
    aseprite::CompressCel(picture->pixels, stream);
  };
  InOrderOnPool<Bytes>(places.size(), compress,
                       [&](std::size_t i, const Bytes& stream) { writer.AddCompressedFrame(places[i], stream); });
  writer.Finish();
  file->Commit();
  std::fprintf(state.console, "Wrote %s....\n", name.c_str());
}

}  // namespace tilecast
