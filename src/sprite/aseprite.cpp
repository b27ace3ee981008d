// Aseprite exports read field by field: the frames and their places in the
// canvas, the frame tags as directions, a slice's pivot as the origin.
#include "sprite/aseprite.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "dc6/dc6_format.h"

namespace tilecast {

using namespace sprite_json;

namespace {

// Coordinates are held in 64 bits though they are read within the 32-bit range, so that the sums
// and differences taken of them later cannot overflow before they are tested.
struct Rectangle {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
};

// Need not lie inside the canvas: a pivot may be negative or past the far edge.
struct CanvasPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// One frame of the export as its fields give it.
struct ExportFrame {
  Rectangle on_sheet;   // "frame"
  Rectangle in_canvas;  // "spriteSourceSize"
  std::int64_t canvas_w = 1;  // "sourceSize"
  std::int64_t canvas_h = 1;
};

// A pivot of a slice: from `frame` on, until the next key.
struct PivotKey {
  // An index into the whole export, not a place within a tag.
  std::int64_t frame = 0;
  CanvasPoint pivot;
};

// A field that is not there reads as false; one of another type is a fault and also reads as
// false, so that reading goes on.
bool Flag(const FieldReader& fields, const char* name) {
  if (!fields.Has(name)) return false;
  const Json* value = fields.Field(name);
  if (value->is_boolean()) return value->get<bool>();
  fields.Fail(Printed("field \"%s\" must be true or false", name));
  return false;
}

// {"x","y","w","h"}, or {"w","h"} without a place; x and y from `low`.
Rectangle ReadRectangle(const FieldReader& outer, const char* name, Faults& faults, const std::string& where,
                        bool with_place, std::int64_t low, std::int64_t least_side) {
  Rectangle r;
  const Json* json = outer.Object(name);
  if (json == nullptr) return r;
  const FieldReader fields(*json, faults, where + ": field \"" + name + "\"");
  // Without a place, x and y stay 0 and `low` goes unused.
  if (with_place) {
    r.x = fields.Integer("x", low, kInt32Max);
    r.y = fields.Integer("y", low, kInt32Max);
  }
  r.w = fields.Integer("w", least_side, kInt32Max);
  r.h = fields.Integer("h", least_side, kInt32Max);
  return r;
}

std::optional<ExportFrame> ReadExportFrame(const Json& json, Faults& faults, std::size_t index) {
  const std::string where = "frame " + std::to_string(index);
  if (!IsObjectAt(json, faults, where)) return std::nullopt;
  const int faults_before = faults.Count();
  const FieldReader fields(json, faults, where);
  ExportFrame frame;
  frame.on_sheet = ReadRectangle(fields, "frame", faults, where, true, 0, 0);
  // A rotated frame lies on the sheet turned a quarter: its rows are the sprite's columns.
  if (Flag(fields, "rotated"))
    fields.Fail("the frame is rotated on the sheet: export the sheet without rotating frames");
  Flag(fields, "trimmed");
  if (fields.Has("duration")) fields.Integer("duration", 0, kInt32Max);
  frame.in_canvas = fields.Has("spriteSourceSize")
                        ? ReadRectangle(fields, "spriteSourceSize", faults, where, true, kInt32Min, 0)
                        : Rectangle{0, 0, frame.on_sheet.w, frame.on_sheet.h};
  const Rectangle canvas = fields.Has("sourceSize")
                               ? ReadRectangle(fields, "sourceSize", faults, where, false, 0, 1)
                               : Rectangle{0, 0, frame.in_canvas.w, frame.in_canvas.h};
  frame.canvas_w = canvas.w;
  frame.canvas_h = canvas.h;
  const std::int64_t margin_x = frame.on_sheet.w - frame.in_canvas.w, margin_y = frame.on_sheet.h - frame.in_canvas.h;
  // Inner padding and extrusion leave equal margins all round: the frame is the area they surround.
  const bool padded = margin_x == margin_y && margin_x > 0 && margin_x % 2 == 0;
  if (faults.Count() == faults_before && padded) {
    frame.on_sheet.x += margin_x / 2;
    frame.on_sheet.y += margin_y / 2;
    frame.on_sheet.w = frame.in_canvas.w;
    frame.on_sheet.h = frame.in_canvas.h;
  } else if (faults.Count() == faults_before && (margin_x != 0 || margin_y != 0)) {
    fields.Fail(Printed("its \"frame\" is %lld x %lld on the sheet and its \"spriteSourceSize\" %lld x %lld in the "
                        "canvas, with no equal margin all round (as Inner Padding and Extrude leave): export the "
                        "sheet without them, or with both",
                        static_cast<long long>(frame.on_sheet.w), static_cast<long long>(frame.on_sheet.h),
                        static_cast<long long>(frame.in_canvas.w), static_cast<long long>(frame.in_canvas.h)));
  }
  if (faults.Count() != faults_before) return std::nullopt;
  return frame;
}

// The frames in the export's order: a list, or an object of named frames.
std::vector<std::optional<ExportFrame>> ReadExportFrames(const Json& frames, Faults& faults) {
  std::vector<std::optional<ExportFrame>> read;
  std::size_t index = 0;
  // A frame that failed still takes its slot, so a position in the list stays the export's frame
  // number, which the tags refer to.
  for (const auto& item : frames.items()) read.push_back(ReadExportFrame(item.value(), faults, index++));
  return read;
}

// "1 frame", "4 frames".
std::string FrameCount(std::size_t count) { return Counted(count, "frame"); }

// A tag's frames in the order it plays them (reversed, or there and back
// without either end twice), kept as their range: thousands of long tags
// take no more memory than their text.
struct PlayedFrames {
  std::size_t first = 0;
  std::size_t length = 0;  // 0 for a tag whose range is refused
  bool reverse = false;
  bool pingpong = false;

  std::size_t Size() const { return pingpong && length >= 2 ? 2 * length - 2 : length; }
  // The frame played `i`th, i < Size().
  std::size_t At(std::size_t i) const {
    const std::size_t k = i < length ? i : 2 * length - 2 - i;  // on the way back past the far end
    return reverse ? first + length - 1 - k : first + k;
  }
};

struct ExportTag {
  std::string name;
  PlayedFrames frames;
};

// Each tag's frames, from "from" to "to" in its direction's order.
std::vector<ExportTag> ReadTags(const Json* meta, std::size_t frame_count, Faults& faults) {
  std::vector<ExportTag> read;
  const Json* tags = nullptr;
  if (meta != nullptr) {
    const FieldReader fields(*meta, faults, "meta");
    if (fields.Has("frameTags")) tags = fields.List("frameTags");
  }
  if (tags == nullptr) return read;
  const auto last = static_cast<std::int64_t>(frame_count) - 1;
  for (std::size_t t = 0; t < tags->size(); ++t) {
    const std::string where = "tag " + std::to_string(t);
    const Json& tag = (*tags)[t];
    if (!IsObjectAt(tag, faults, where)) continue;
    const FieldReader tag_fields(tag, faults, where);
    ExportTag one;
    one.name = tag_fields.Has("name") ? tag_fields.Text("name").value_or("") : "";
    const std::string direction = tag_fields.Has("direction") ? tag_fields.Text("direction").value_or("") : "";
    const std::int64_t from = tag_fields.Integer("from", 0, last);
    const std::int64_t to = tag_fields.Integer("to", 0, last);
    if (to < from) tag_fields.Fail(Printed("\"to\" %lld comes before \"from\" %lld", static_cast<long long>(to),
                                           static_cast<long long>(from)));
    if (to >= from) {
      one.frames.first = static_cast<std::size_t>(from);
      one.frames.length = static_cast<std::size_t>(to - from + 1);
      one.frames.reverse = direction == "reverse" || direction == "pingpong_reverse";
      one.frames.pingpong = direction == "pingpong" || direction == "pingpong_reverse";
    }
    read.push_back(std::move(one));
  }
  return read;
}

// Tag 0's name as every line of unequal tags quotes it: a long one cut short,
// so that the lines stay linear in the text however many tags there are.
std::string FirstTagName(const std::string& name) {
  constexpr std::size_t kMostQuoted = 64;
  if (name.size() <= kMostQuoted) return name;
  std::size_t cut = kMostQuoted;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // never inside a character
  return name.substr(0, cut) + "...";
}

// The directions: every tag (only the one -tag or -split-tags picks), or one direction of every frame.
std::vector<PlayedFrames> ReadDirections(const Json* meta, std::size_t frame_count, Faults& faults,
                                         const AsepriteSettings& settings) {
  const std::vector<ExportTag> tags = ReadTags(meta, frame_count, faults);
  std::vector<PlayedFrames> directions;
  if (faults.Any()) return directions;
  if (settings.tag_index >= 0 && static_cast<std::size_t>(settings.tag_index) < tags.size())
    return {tags[static_cast<std::size_t>(settings.tag_index)].frames};
  if (!settings.tag_name.empty()) {
    for (const ExportTag& t : tags)
      if (t.name == settings.tag_name) return {t.frames};
    faults.Add("meta", Printed("no tag is named \"%s\"", settings.tag_name.c_str()));
    return directions;
  }
  if (tags.empty()) return {PlayedFrames{0, frame_count}};
  const std::string first_name = FirstTagName(tags[0].name);
  for (std::size_t t = 0; t < tags.size(); ++t) {
    directions.push_back(tags[t].frames);
    if (tags[t].frames.Size() != tags[0].frames.Size())
      faults.Add("tag " + std::to_string(t),
                 Printed("\"%s\" plays %s, tag 0 \"%s\" %s: every direction of a DC6 file has as many; convert one "
                         "tag with -tag NAME, or each to a file of its own with -split-tags",
                         tags[t].name.c_str(), FrameCount(tags[t].frames.Size()).c_str(), first_name.c_str(),
                         FrameCount(tags[0].frames.Size()).c_str()));
  }
  return directions;
}

// The pivots of the first slice that has one, key by key.
std::vector<PivotKey> ReadPivots(const Json* meta, Faults& faults) {
  std::vector<PivotKey> pivots;
  if (meta == nullptr) return pivots;
  const FieldReader fields(*meta, faults, "meta");
  const Json* slices = fields.Has("slices") ? fields.List("slices") : nullptr;
  if (slices == nullptr) return pivots;
  // Stops after the first slice that yields a pivot; the slices behind it are neither read nor
  // tested.
  for (std::size_t s = 0; s < slices->size() && pivots.empty(); ++s) {
    const std::string where = "slice " + std::to_string(s);
    const Json& slice = (*slices)[s];
    if (!IsObjectAt(slice, faults, where)) continue;
    const FieldReader slice_fields(slice, faults, where);
    const Json* keys = slice_fields.List("keys");
    if (keys == nullptr) continue;
    for (std::size_t k = 0; k < keys->size(); ++k) {
      const std::string key_where = where + ": key " + std::to_string(k);
      const Json& key = (*keys)[k];
      if (!IsObjectAt(key, faults, key_where)) continue;
      const FieldReader key_fields(key, faults, key_where);
      // A key without a pivot adds no entry, so an earlier key's pivot stays in force past it.
      if (!key_fields.Has("pivot")) continue;
      PivotKey pivot;
      pivot.frame = key_fields.Integer("frame", 0, kInt32Max);
      const Rectangle bounds = ReadRectangle(key_fields, "bounds", faults, key_where, true, kInt32Min, 0);
      const Json* point = key_fields.Object("pivot");
      if (point == nullptr) continue;
      const FieldReader pivot_fields(*point, faults, key_where + ": field \"pivot\"");
      // The pivot is given from the slice's top-left corner.
      pivot.pivot.x = bounds.x + pivot_fields.Integer("x", kInt32Min, kInt32Max);
      // With bounds at y 10 and a pivot y of 22, the pivot is at y 32 of the canvas.
      pivot.pivot.y = bounds.y + pivot_fields.Integer("y", kInt32Min, kInt32Max);
      pivots.push_back(pivot);
    }
  }
  return pivots;
}

// A slice's pivot goes before the anchor in the settings, and that before the default. Frames
// ahead of the first pivot key fall through to the latter two.
CanvasPoint AnchorOf(std::size_t frame_index, const ExportFrame& frame, const std::vector<PivotKey>& pivots,
                     const AsepriteSettings& settings) {
  const PivotKey* key = nullptr;
  // Takes the latest key not past this frame, in whatever order the keys are listed. With keys at
  // 0 and 5, frame 4 uses the first and frame 5 the second; of two keys at the same frame, the one
  // listed last wins.
  for (const PivotKey& k : pivots)
    if (k.frame <= static_cast<std::int64_t>(frame_index) && (key == nullptr || k.frame >= key->frame)) key = &k;
  if (key != nullptr) return key->pivot;
  if (settings.has_anchor) return {settings.anchor_x, settings.anchor_y};
  // The bottom row's centre: a sprite stands on the canvas's bottom edge.
  return {frame.canvas_w / 2, frame.canvas_h - 1};
}

// The sheet beside the JSON. Aseprite writes the name its export was given:
// a folder, a drive or a whole path is read as the file of that base name
// beside the JSON, never as a path out of its folder.
struct SheetName {
  std::string name;
  std::string note;
};

SheetName ReadSheetName(const Json* meta, Faults& faults, const std::string& label) {
  SheetName sheet;
  std::string json_base = label.substr(label.find_last_of("/\\") == std::string::npos ? 0 : label.find_last_of("/\\") + 1);
  json_base = json_base.substr(0, json_base.find_last_of('.'));
  if (meta == nullptr) return sheet;
  const FieldReader fields(*meta, faults, "meta");
  const std::optional<std::string> image = fields.Has("image") ? fields.Text("image") : std::nullopt;
  if (!fields.Has("image")) {
    sheet.name = json_base + ".png";
    sheet.note = label + ": its meta.image is missing: the sheet is read as " + sheet.name + " beside it";
  } else if (image) {
    const std::size_t slash = image->find_last_of("/\\");
    const bool drive = image->size() >= 2 && (*image)[1] == ':' && std::isalpha(static_cast<unsigned char>((*image)[0]));
    sheet.name = slash != std::string::npos ? image->substr(slash + 1) : drive ? image->substr(2) : *image;
    if (sheet.name != *image)
      sheet.note = label + ": its meta.image names " + *image + ": the sheet is read as " + sheet.name + " beside it";
    if (sheet.name.empty() || sheet.name == "." || sheet.name == "..")
      fields.Fail("field \"image\" must name the sheet's file");
    else
      CheckFileName("image", sheet.name, fields);
  }
  // Frames and offsets at another scale are not the sprite's.
  if (fields.Has("scale")) {
    const Json* scale = fields.Field("scale");
    const bool one = (scale->is_string() && scale->get<std::string>() == "1") ||
                     (scale->is_number_integer() && scale->get<std::int64_t>() == 1);
    if (!one) fields.Fail("field \"scale\" must be \"1\": export the sheet at the sprite's own size");
  }
  if (fields.Has("format")) fields.Text("format");
  return sheet;
}

}  // namespace

// A "format" field at the top level rules the file out; one inside "meta" does not matter here.
bool IsAsepriteExport(const Json& json) {
  // find() gives end() on anything but an object, so it may come before the is_object() test.
  const auto frames = json.find("frames");
  const auto meta = json.find("meta");
  return json.is_object() && !json.contains("format") && frames != json.end() &&
         (frames->is_object() || frames->is_array()) && meta != json.end() && meta->is_object();
}

SpriteManifest ReadAsepriteExport(const Json& json, const std::string& label, const AsepriteSettings& settings) {
  Faults faults(label);
  const FieldReader fields(json, faults, "");
  const Json& list = json["frames"];
  const Json* meta = fields.Object("meta");
  // More frames than any sprite may hold are refused before they are read.
  if (list.size() > static_cast<std::size_t>(kMaxBlocks))
    fields.Fail(Printed("field \"frames\" lists %zu frames, more than %i", list.size(), kMaxBlocks));
  if (list.empty()) fields.Fail("field \"frames\" lists no frame");
  faults.ThrowIfAny();

  SpriteManifest manifest;
  const SheetName sheet = ReadSheetName(meta, faults, label);
  manifest.sheet = sheet.name;
  manifest.sheet_note = sheet.note;
  manifest.transcol = settings.transcol & 0xFF;
  const std::vector<std::optional<ExportFrame>> frames = ReadExportFrames(list, faults);
  const std::vector<PlayedFrames> directions = ReadDirections(meta, frames.size(), faults, settings);
  const std::vector<PivotKey> pivots = ReadPivots(meta, faults);
  faults.ThrowIfAny();

  manifest.header.version = dc6::kVersion;
  manifest.header.flags = dc6::kFlagsWritten;
  manifest.header.encoding = dc6::kEncodingWritten;
  manifest.header.termination.fill(dc6::kTerminator);
  manifest.header.directions = static_cast<std::int32_t>(directions.size());
  manifest.header.frames = static_cast<std::int32_t>(directions[0].Size());
  if (manifest.header.FrameCount() > kMaxBlocks)
    fields.Fail(Printed("%s of %s make %i frames, more than %i",
                        Counted(static_cast<std::uint64_t>(manifest.header.DirectionCount()), "tag").c_str(),
                        FrameCount(static_cast<std::size_t>(manifest.header.frames)).c_str(),
                        manifest.header.FrameCount(), kMaxBlocks));
  faults.ThrowIfAny();

  for (std::size_t d = 0; d < directions.size(); ++d)
    for (std::size_t f = 0; f < directions[d].Size(); ++f) {
      const std::size_t index = directions[d].At(f);
      const ExportFrame& frame = *frames[index];
      const CanvasPoint anchor = AnchorOf(index, frame, pivots, settings);
      const std::int64_t offset_x = frame.in_canvas.x - anchor.x;
      const std::int64_t offset_y = frame.in_canvas.y + frame.in_canvas.h - 1 - anchor.y;
      // The offsets are 32-bit fields of the DC6 file.
      if (offset_x < kInt32Min || offset_x > kInt32Max || offset_y < kInt32Min || offset_y > kInt32Max) {
        faults.Add("frame " + std::to_string(index),
                   Printed("its offsets from the origin, %lld,%lld, pass the 32-bit range",
                           static_cast<long long>(offset_x), static_cast<long long>(offset_y)));
        continue;
      }
      SpriteFrame placed;
      placed.direction = static_cast<int>(d);
      placed.frame = static_cast<int>(f);
      placed.x = frame.on_sheet.x;
      placed.y = frame.on_sheet.y;
      placed.width = static_cast<std::int32_t>(frame.on_sheet.w);
      placed.height = static_cast<std::int32_t>(frame.on_sheet.h);
      placed.offset_x = static_cast<std::int32_t>(offset_x);
      placed.offset_y = static_cast<std::int32_t>(offset_y);
      placed.entry = static_cast<int>(index);
      manifest.frames.push_back(placed);
    }
  faults.ThrowIfAny();
  return manifest;
}

std::vector<std::string> ExportTagNames(std::string_view text, const std::string& label) {
  const Json json = ParseSpriteJson(text, label);
  std::vector<std::string> names;
  if (!IsAsepriteExport(json)) return names;
  const auto tags = json["meta"].find("frameTags");
  if (tags == json["meta"].end() || !tags->is_array()) return names;
  for (const Json& tag : *tags) {
    const auto name = tag.is_object() ? tag.find("name") : tag.end();
    names.push_back(tag.is_object() && name != tag.end() && name->is_string() ? name->get<std::string>() : "");
  }
  return names;
}

std::optional<std::string> ExportSheetName(std::string_view text, const std::string& label) {
  try {
    const Json json = ParseSpriteJson(text, label);
    if (!IsAsepriteExport(json)) return std::nullopt;
    Faults faults(label);
    return ReadSheetName(&json["meta"], faults, label).name;
  } catch (const FatalErrorReport&) {
    return std::nullopt;  // not JSON: no export names anything
  }
}

JsonOwner OwnerOfJson(std::string_view text) {
  try {
    const Json json = ParseSpriteJson(text, "");
    if (IsAsepriteExport(json)) return JsonOwner::kAsepriteExport;
    const auto format = json.find("format");
    const bool ours = format != json.end() && format->is_string() && format->get<std::string>() == "tilecast-sprite";
    return ours ? JsonOwner::kTilecast : JsonOwner::kOther;
  } catch (const FatalErrorReport&) {
    // Not JSON that a manifest could be: someone else's.
    return JsonOwner::kOther;
  }
}

}  // namespace tilecast
