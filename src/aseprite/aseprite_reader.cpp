// ReadSprite: one walk over the file, keeping the sprite-wide chunks and
// where each cel lies; no pixel is decoded here.
#include <algorithm>

#include "aseprite/aseprite.h"
#include "aseprite/aseprite_format.h"
#include "aseprite/aseprite_parts.h"
#include "common/fatal_error.h"

namespace tilecast::aseprite {
namespace {

// A bounded view of one chunk's data: every read tested against its end.
class ChunkReader {
 public:
  ChunkReader(ByteView data, const std::string& label, const char* what) : data_(data), label_(label), what_(what) {}

  bool Has(std::size_t offset, std::size_t count) const { return HasBytes(data_, offset, count); }
  std::uint8_t U8(std::size_t offset) const {
    Need(offset, 1);
    return data_[offset];
  }
  std::uint16_t U16(std::size_t offset) const {
    Need(offset, 2);
    return ReadU16LE(data_, offset);
  }
  std::uint32_t U32(std::size_t offset) const {
    Need(offset, 4);
    return ReadU32LE(data_, offset);
  }
  std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
  // A STRING at `offset`; `end` is set past it.
  std::string Text(std::size_t offset, std::size_t& end) const {
    const std::size_t length = U16(offset);
    Need(offset + 2, length);
    end = offset + 2 + length;
    return std::string(reinterpret_cast<const char*>(data_.data() + offset + 2), length);
  }
  std::size_t Size() const { return data_.size(); }

 private:
  // A field past the chunk's end: the chunk is cut short.
  void Need(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) FatalError("%s: a %s chunk ends before its fields do\n", label_.c_str(), what_);
  }
  ByteView data_;
  const std::string& label_;
  const char* what_;
};

// Links each layer to the group it lies in, from the child levels, and
// marks which are shown: visible, not a reference layer, in shown groups.
void LinkLayers(std::vector<Layer>& layers) {
  std::vector<int> open;  // the groups from the top level down to the previous layer's
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Layer& l = layers[i];
    // A level deeper than any open group can hold is read as the deepest there is.
    const auto level = static_cast<std::size_t>(std::max(0, l.child_level));
    if (open.size() > level) open.resize(level);
    l.parent = open.empty() ? -1 : open.back();
    const bool parent_shown = l.parent < 0 || layers[static_cast<std::size_t>(l.parent)].shown;
    l.shown = parent_shown && (l.flags & layer::kFlagVisible) != 0 && (l.flags & layer::kFlagReference) == 0;
    if (l.type == layer::kTypeGroup) {
      open.resize(level);
      open.push_back(static_cast<int>(i));
    }
  }
}

void ReadLayer(const ChunkReader& c, Sprite& sprite) {
  Layer l;
  l.flags = c.U16(layer::kFlags);
  l.type = c.U16(layer::kType);
  l.child_level = c.U16(layer::kChildLevel);
  l.blend_mode = c.U16(layer::kBlendMode);
  l.opacity = (sprite.flags & file::kFlagLayerOpacity) != 0 ? c.U8(layer::kOpacity) : 255;
  std::size_t end = 0;
  l.name = c.Text(layer::kName, end);
  if (l.type == layer::kTypeTilemap) l.tileset = c.U32(end);
  sprite.layers.push_back(std::move(l));
}

void ReadTags(const ChunkReader& c, Sprite& sprite) {
  const int count = c.U16(tags::kCount);
  std::size_t at = tags::kFirst;
  sprite.tags.clear();
  for (int i = 0; i < count; ++i) {
    Tag t;
    t.from = c.U16(at + tags::kFrom);
    t.to = c.U16(at + tags::kTo);
    t.direction = c.U8(at + tags::kDirection);
    std::size_t end = 0;
    t.name = c.Text(at + tags::kName, end);
    at = end;
    sprite.tags.push_back(std::move(t));
  }
}

void ReadSlice(const ChunkReader& c, Sprite& sprite) {
  Slice s;
  const std::uint32_t keys = c.U32(slice::kKeyCount);
  const std::uint32_t flags = c.U32(slice::kFlags);
  std::size_t at = 0;
  s.name = c.Text(slice::kName, at);
  const std::size_t key_size = slice::kKeySize + ((flags & slice::kFlagNinePatch) != 0 ? slice::kNinePatchSize : 0) +
                               ((flags & slice::kFlagPivot) != 0 ? slice::kPivotSize : 0);
  // More keys than the chunk holds: refused before any is kept.
  if (keys > (c.Size() - std::min(c.Size(), at)) / key_size) c.U8(c.Size());
  for (std::uint32_t k = 0; k < keys; ++k, at += key_size) {
    SliceKey key;
    key.frame = c.U32(at);
    key.x = c.I32(at + 4);
    key.y = c.I32(at + 8);
    key.width = c.U32(at + 12);
    key.height = c.U32(at + 16);
    if ((flags & slice::kFlagPivot) != 0) {
      const std::size_t pivot = at + key_size - slice::kPivotSize;
      key.has_pivot = true;
      key.pivot_x = c.I32(pivot);
      key.pivot_y = c.I32(pivot + 4);
    }
    s.keys.push_back(key);
  }
  sprite.slices.push_back(std::move(s));
}

void ReadTileset(const ChunkReader& c, std::size_t data_start, Sprite& sprite) {
  Tileset t;
  t.id = c.U32(tileset::kId);
  t.flags = c.U32(tileset::kFlags);
  t.tile_count = c.U32(tileset::kTileCount);
  t.tile_width = c.U16(tileset::kTileWidth);
  t.tile_height = c.U16(tileset::kTileHeight);
  std::size_t at = 0;
  c.Text(tileset::kName, at);
  if ((t.flags & tileset::kFlagExternal) != 0) at += 8;
  if ((t.flags & tileset::kFlagEmbedded) != 0) {
    const std::uint32_t length = c.U32(at);
    // The stream must lie inside the chunk.
    if (!c.Has(at + 4, length)) c.U8(c.Size());
    t.data = data_start + at + 4;
    t.data_length = length;
  }
  sprite.tilesets.push_back(t);
}

// A linked cel takes the image of its layer's cel in an earlier frame,
// settled here once, so that no chain of links is followed later.
CelPlace ReadCelPlace(const ChunkReader& c, std::size_t data_start, const Sprite& sprite, int frame_index) {
  CelPlace place{c.U16(cel::kLayer), data_start, c.Size(), true, data_start, c.Size()};
  if (c.U16(cel::kType) != cel::kTypeLinked) return place;
  const int target = c.U16(cel::kLinkedFrame);
  place.has_image = false;
  if (target >= frame_index) return place;  // only earlier frames are settled
  for (const CelPlace& earlier : sprite.frames[static_cast<std::size_t>(target)].cels)
    if (earlier.layer == place.layer) {
      place.has_image = earlier.has_image;
      place.image_data = earlier.image_data;
      place.image_length = earlier.image_length;
    }
  return place;
}

// What the next user data chunk belongs to: only the sprite's own is kept.
enum class Owner { kNone, kSprite, kOther };

struct Walk {
  Sprite& sprite;
  const std::string& label;
  Owner owner = Owner::kNone;
  bool objects_seen = false;  // a layer, tag, slice, tileset or cel: the sprite's user data comes before them
};

void ReadChunk(Walk& walk, ByteView file, std::size_t start, std::size_t size, int frame_index) {
  Sprite& sprite = walk.sprite;
  const std::uint16_t type = ReadU16LE(file, start + chunk::kType);
  const std::size_t data_start = start + chunk::kHeaderSize;
  const ByteView data = file.subspan(data_start, size - chunk::kHeaderSize);
  Frame& frame = sprite.frames.back();
  Owner next_owner = Owner::kOther;
  switch (type) {
    case chunk::kLayer:
      ReadLayer(ChunkReader(data, walk.label, "layer"), sprite);
      walk.objects_seen = true;
      break;
    case chunk::kCel:
      frame.cels.push_back(ReadCelPlace(ChunkReader(data, walk.label, "cel"), data_start, sprite, frame_index));
      walk.objects_seen = true;
      break;
    case chunk::kTags:
      ReadTags(ChunkReader(data, walk.label, "tags"), sprite);
      walk.objects_seen = true;
      break;
    case chunk::kSlice:
      ReadSlice(ChunkReader(data, walk.label, "slice"), sprite);
      walk.objects_seen = true;
      break;
    case chunk::kTileset:
      ReadTileset(ChunkReader(data, walk.label, "tileset"), data_start, sprite);
      walk.objects_seen = true;
      break;
    case chunk::kPalette:
    case chunk::kOldPalette8:
    case chunk::kOldPalette6:
    case chunk::kOldPalette6Fli:
      frame.palettes.push_back({type, data_start, data.size()});
      if (frame_index == 0 && !walk.objects_seen) next_owner = Owner::kSprite;
      break;
    case chunk::kUserData: {
      const ChunkReader c(data, walk.label, "user data");
      if (walk.owner == Owner::kSprite && (c.U32(user_data::kFlags) & user_data::kFlagText) != 0) {
        std::size_t end = 0;
        sprite.user_text = c.Text(user_data::kText, end);
      }
      // Several user data chunks in a row belong to several objects (tags): never the sprite's again.
      next_owner = Owner::kOther;
      break;
    }
    default:
      // Cel extras, colour profiles, external files, masks, paths, old slices
      // and chunks of later versions say nothing of the picture.
      break;
  }
  walk.owner = next_owner;
}

}  // namespace

bool LooksLikeAseprite(ByteView head) {
  if (!HasBytes(head, 0, file::kSize) || ReadU16LE(head, file::kMagic) != file::kMagicValue) return false;
  if (ReadU16LE(head, file::kFrames) == 0) return true;
  return HasBytes(head, file::kSize, frame::kSize) &&
         ReadU16LE(head, file::kSize + frame::kMagic) == frame::kMagicValue;
}

Sprite ReadSprite(ByteView file, const std::string& label, const Limits& limits) {
  if (!LooksLikeAseprite(file)) FatalError("%s: not an Aseprite file, or cut short in its header\n", label.c_str());
  Sprite sprite;
  sprite.width = ReadU16LE(file, file::kWidth);
  sprite.height = ReadU16LE(file, file::kHeight);
  sprite.depth = ReadU16LE(file, file::kDepth);
  sprite.flags = ReadU32LE(file, file::kFlags);
  if (sprite.depth == kDepthIndexed) {
    sprite.mode = ColourMode::kIndexed;
    sprite.transparent_index = file[file::kTransparentIndex];
  } else if (sprite.depth == kDepthGrayscale) {
    sprite.mode = ColourMode::kGrayscale;
  } else if (sprite.depth == kDepthRgba) {
    sprite.mode = ColourMode::kRgba;
  } else {
    FatalError("%s: colour depth %i is none of Aseprite's (8, 16 or 32 bits)\n", label.c_str(), sprite.depth);
  }
  if (sprite.width == 0 || sprite.height == 0)
    FatalError("%s: the canvas is %i x %i pixels\n", label.c_str(), sprite.width, sprite.height);
  CheckPixels(static_cast<std::uint64_t>(sprite.width) * static_cast<std::uint64_t>(sprite.height), limits, label,
              "the canvas");
  const int frame_count = ReadU16LE(file, file::kFrames);
  const int speed = ReadU16LE(file, file::kSpeed);

  Walk walk{sprite, label};
  std::size_t at = file::kSize;
  for (int f = 0; f < frame_count; ++f) {
    if (!HasBytes(file, at, frame::kSize))
      FatalError("%s: the file ends before frame %i of %i\n", label.c_str(), f, frame_count);
    const std::uint32_t frame_size = ReadU32LE(file, at + frame::kFrameSize);
    if (ReadU16LE(file, at + frame::kMagic) != frame::kMagicValue)
      FatalError("%s: frame %i does not start with a frame header\n", label.c_str(), f);
    // A frame that claims more than the file holds, or less than its own header.
    if (frame_size < frame::kSize || !HasBytes(file, at, frame_size))
      FatalError("%s: frame %i claims %u bytes, and the file holds %zu from there\n", label.c_str(), f, frame_size,
                 file.size() - at);
    const std::uint32_t new_count = ReadU32LE(file, at + frame::kNewChunkCount);
    const std::uint32_t chunks = new_count != 0 ? new_count : ReadU16LE(file, at + frame::kOldChunkCount);
    const int duration = ReadU16LE(file, at + frame::kDuration);
    sprite.frames.emplace_back();
    sprite.frames.back().duration_ms = duration > 0 ? duration : speed;
    const std::size_t frame_end = at + frame_size;
    std::size_t chunk_at = at + frame::kSize;
    // The count is bounded by the frame's bytes: a chunk takes 6 at least.
    for (std::uint32_t c = 0; c < chunks && frame_end - chunk_at >= chunk::kHeaderSize; ++c) {
      const std::uint32_t size = ReadU32LE(file, chunk_at + chunk::kChunkSize);
      if (size < chunk::kHeaderSize || size > frame_end - chunk_at)
        FatalError("%s: frame %i: a chunk of %u bytes does not fit the frame\n", label.c_str(), f, size);
      ReadChunk(walk, file, chunk_at, size, f);
      chunk_at += size;
    }
    at = frame_end;
  }
  LinkLayers(sprite.layers);
  return sprite;
}

}  // namespace tilecast::aseprite
