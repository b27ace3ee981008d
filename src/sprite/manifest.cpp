// The manifest: JSON that a person can read and edit, written one frame to a
// line, and read back with every field checked before anything is written.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "dc6/dc6_format.h"
#include "picture/input_kind.h"
#include "sprite/aseprite.h"
#include "sprite/manifest_json.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

using namespace sprite_json;

constexpr const char* kFormatName = "tilecast-sprite";
// ReadManifest passes this as both ends of the allowed range, so raising it makes manifests of the
// earlier number unreadable.
constexpr int kManifestVersion = 1;

Json HeaderJson(const SpriteHeader& header) {
  Json json;
  json["version"] = header.version;
  json["flags"] = header.flags;
  json["encoding"] = header.encoding;
  json["termination"] = header.termination;
  // The stored count is written, not DirectionCount(): a 0 in the DC6 header must come back as 0,
  // although it is read as one direction.
  json["directions"] = header.directions;
  json["frames"] = header.frames;
  return json;
}

// The frame's `entry` is left out on purpose of the format: ReadFrame takes it from the place in
// the list. Json keeps keys in the order they are set here, so the lines of all frames have the
// same columns of fields.
Json FrameJson(const SpriteFrame& f) {
  Json json;
  json["direction"] = f.direction;
  json["frame"] = f.frame;
  json["x"] = f.x;
  json["y"] = f.y;
  json["width"] = f.width;
  json["height"] = f.height;
  json["offset_x"] = f.offset_x;
  json["offset_y"] = f.offset_y;
  json["flip"] = f.flip;
  json["reserved"] = f.reserved;
  return json;
}

Json CellsJson(const SheetCells& cells) {
  Json json;
  json["width"] = cells.width;
  json["height"] = cells.height;
  json["gutter"] = cells.gutter;
  // The presence of the origin fields is itself the record of shared_origin: ReadCells sets the
  // flag when it finds one of them.
  if (cells.shared_origin) {
    json["origin_x"] = cells.origin_x;
    json["origin_y"] = cells.origin_y;
  }
  return json;
}

// A manifest may leave the header out, or any of its fields: a new DC6 file's
// values stand for them, and the counts follow the frames listed.
struct HeaderDefaults {
  std::int32_t directions = 1;
  std::int32_t frames = 1;
};

// `counts_read` is false when the counts are faulty: the frames cannot be checked against them.
SpriteHeader ReadHeader(const Json* json, Faults& faults, const HeaderDefaults& counts, bool& counts_read) {
  SpriteHeader header;
  header.version = dc6::kVersion;
  header.flags = dc6::kFlagsWritten;
  header.encoding = dc6::kEncodingWritten;
  header.termination.fill(dc6::kTerminator);
  header.directions = counts.directions;
  header.frames = counts.frames;
  counts_read = true;
  // Null means the header is left out, or is not an object, in which case Object has noted the
  // fault. counts_read stays true either way, so the frames are still checked, against the counts
  // listed.
  if (json == nullptr) return header;
  const FieldReader fields(*json, faults, "header");
  fields.RefuseUnknown({"version", "flags", "encoding", "termination", "directions", "frames"});
  header.version = static_cast<std::int32_t>(fields.Integer("version", 6, 6, dc6::kVersion));
  // Word takes -1 and 4294967295 alike: both become the same 32 bits.
  header.flags = fields.Word("flags", dc6::kFlagsWritten);
  header.encoding = fields.Word("encoding", dc6::kEncodingWritten);
  if (fields.Has("termination")) {
    const Json* termination = fields.List("termination");
    // The parser stores a whole number without a minus sign as unsigned, so -1, 1.5 and 1.0 all
    // fail this test, and get<int>() below meets nothing above 255.
    const bool bytes =
        termination != nullptr && termination->size() == header.termination.size() &&
        std::all_of(termination->begin(), termination->end(),
                    [](const Json& b) { return b.is_number_unsigned() && b.get<std::uint64_t>() <= 255; });
    if (bytes) {
      for (std::size_t i = 0; i < header.termination.size(); ++i) header.termination[i] = (*termination)[i].get<int>();
    } else if (termination != nullptr) {
      fields.Fail("field \"termination\" must be a list of 4 whole numbers from 0 to 255");
    }
  }
  // Faults are compared from here on, so a bad version or termination does not stop the frames
  // from being checked; a bad count does.
  const int faults_before_counts = faults.Count();
  // 0 directions is allowed and counts as one. Frames must be at least 1, because OrderFrames
  // divides by that number.
  header.directions = static_cast<std::int32_t>(fields.Integer("directions", 0, kMaxBlocks, counts.directions));
  header.frames = static_cast<std::int32_t>(fields.Integer("frames", 1, kMaxBlocks, counts.frames));
  if (faults.Count() == faults_before_counts && header.FrameCount() > kMaxBlocks)
    fields.Fail(Printed("%s of %s make %i frames, more than %i",
                        Counted(static_cast<std::uint64_t>(header.DirectionCount()), "direction").c_str(),
                        Counted(static_cast<std::uint64_t>(header.frames), "frame").c_str(), header.FrameCount(),
                        kMaxBlocks));
  // The Fail for too many frames raises the count as well, so a product over the limit also makes
  // this false and keeps OrderFrames from sizing its table by it.
  counts_read = faults.Count() == faults_before_counts;
  return header;
}

// The highest direction and frame numbers listed, each plus one: the counts of
// a header that leaves them out. Entries that are not whole numbers count as 0.
HeaderDefaults CountsListed(const Json& list) {
  // Both counts start at 1, so an empty list still stands for one frame, which OrderFrames then
  // reports as missing.
  HeaderDefaults counts;
  const auto number = [](const Json& frame, const char* name) -> std::int64_t {
    if (!frame.is_object()) return 0;
    const auto found = frame.find(name);
    if (found == frame.end() || !found->is_number_integer()) return 0;
    // The clamp keeps the later + 1 within kMaxBlocks. A listed -3 becomes 0 and gives a count of
    // 1; ReadFrame, not this function, reports the bad number itself.
    return std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, kMaxBlocks - 1);
  };
  for (const Json& frame : list) {
    counts.directions = std::max(counts.directions, static_cast<std::int32_t>(number(frame, "direction") + 1));
    counts.frames = std::max(counts.frames, static_cast<std::int32_t>(number(frame, "frame") + 1));
  }
  return counts;
}

// Nothing when the frame has a fault (noted in `faults`).
std::optional<SpriteFrame> ReadFrame(const Json& json, Faults& faults, std::size_t index, const SpriteHeader& header) {
  const std::string where = "frame " + std::to_string(index);
  if (!IsObjectAt(json, faults, where)) return std::nullopt;
  const int faults_before = faults.Count();
  const FieldReader fields(json, faults, where);
  fields.RefuseUnknown({"direction", "frame", "x", "y", "width", "height", "offset_x", "offset_y", "flip", "reserved"});
  SpriteFrame f;
  // With 2 directions the range is 0 to 1; with a stored 0, DirectionCount() gives 1 and only
  // direction 0 is allowed.
  f.direction = static_cast<int>(fields.Integer("direction", 0, header.DirectionCount() - 1));
  f.frame = static_cast<int>(fields.Integer("frame", 0, header.frames - 1));
  // The limit of 32 bits on a 64-bit field lets CheckSheetRectangles add x and width without
  // overflow.
  f.x = fields.Integer("x", 0, kInt32Max);
  f.y = fields.Integer("y", 0, kInt32Max);
  // A width or height of 0 is valid and makes an empty frame, which needs no room on the sheet.
  f.width = static_cast<std::int32_t>(fields.Integer("width", 0, kInt32Max));
  f.height = static_cast<std::int32_t>(fields.Integer("height", 0, kInt32Max));
  f.offset_x = static_cast<std::int32_t>(fields.Integer("offset_x", kInt32Min, kInt32Max));
  f.offset_y = static_cast<std::int32_t>(fields.Integer("offset_y", kInt32Min, kInt32Max));
  f.flip = fields.Word("flip", 0);
  f.reserved = fields.Word("reserved", 0);
  // OrderFrames may move the frame, so its place in the list, counted from 0, is kept for later
  // messages.
  f.entry = static_cast<int>(index);
  // A faulty field holds the low end of its range by now, so the whole frame is dropped rather
  // than passed on with a made-up value.
  if (faults.Count() != faults_before) return std::nullopt;
  return f;
}

// Each direction and frame once; the frames come out in file order.
std::vector<SpriteFrame> OrderFrames(const std::vector<SpriteFrame>& listed, const SpriteHeader& header,
                                     Faults& faults) {
  // One slot for each frame the header promises, holding an index into `listed`, or -1 while none
  // has claimed it.
  std::vector<int> listed_at(static_cast<std::size_t>(header.FrameCount()), -1);
  for (const SpriteFrame& f : listed) {
    // With 8 frames per direction, direction 2 frame 3 takes slot 2 * 8 + 3 = 19. The ranges in
    // ReadFrame keep this inside the table; a frame that has not passed them must not come here.
    const auto slot = static_cast<std::size_t>(f.direction * header.frames + f.frame);
    if (listed_at[slot] >= 0)
      faults.Add("frame " + std::to_string(f.entry), Printed("direction %i frame %i is given twice (also by frame %i)",
                                                             f.direction, f.frame,
                                                             listed[static_cast<std::size_t>(listed_at[slot])].entry));
    else
      listed_at[slot] = static_cast<int>(&f - listed.data());
  }
  std::vector<SpriteFrame> ordered;
  // Walking the slots in order sorts the frames whatever order they were listed in. Slot 19 turns
  // back into direction 19 / 8 = 2 and frame 19 % 8 = 3 for the message.
  for (std::size_t slot = 0; slot < listed_at.size(); ++slot) {
    if (listed_at[slot] < 0) {
      faults.Add("", Printed("direction %zu frame %zu is missing", slot / static_cast<std::size_t>(header.frames),
                             slot % static_cast<std::size_t>(header.frames)));
      // The result is then shorter than FrameCount(), but the fault just added makes ReadManifest
      // end the run before it is used.
      continue;
    }
    ordered.push_back(listed[static_cast<std::size_t>(listed_at[slot])]);
  }
  return ordered;
}

// "#rrggbb": the colours as a person reads them in any editor's colour picker.
std::string ColourText(const Palette& palette, std::size_t entry) {
  // Room for '#', six digits and the ending NUL.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", palette[3 * entry], palette[3 * entry + 1],
                palette[3 * entry + 2]);
  return text;
}

// Accepts exactly '#' and six hexadecimal digits, in either case; anything else gives nothing, and
// ReadPalette words the fault.
std::optional<std::array<std::uint8_t, 3>> ParseColour(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t c = 0; c < rgb.size(); ++c) {
    unsigned value_of_pair = 0;
    for (std::size_t d = 0; d < 2; ++d) {
      // Colour part c has its digits at 1 + 2c and 2 + 2c: green, c = 1, is read from places 3 and
      // 4.
      const char digit = text[1 + 2 * c + d];
      const int nibble = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                         : (digit >= 'a' && digit <= 'f')             ? digit - 'a' + 10
                         : (digit >= 'A' && digit <= 'F')             ? digit - 'A' + 10
                                                                      : -1;
      if (nibble < 0) return std::nullopt;
      // The first digit is the high one: "a0" gives 10, then 10 * 16 + 0 = 160.
      value_of_pair = value_of_pair * 16 + static_cast<unsigned>(nibble);
    }
    rgb[c] = static_cast<std::uint8_t>(value_of_pair);
  }
  return rgb;
}

std::optional<Palette> ReadPalette(const FieldReader& fields) {
  const Json* list = fields.List("palette");
  if (list == nullptr) return std::nullopt;
  // One message covers the list as a whole: reading stops at the first bad colour, so a palette of
  // wrong entries does not fill the report.
  const auto fault = [&] {
    fields.Fail("field \"palette\" must be a list of 256 colours \"#rrggbb\"");
    return std::nullopt;
  };
  // kPaletteSize counts bytes, three to a colour, so colour `entry` starts at byte 3 * entry.
  if (list->size() != kPaletteSize / 3) return fault();
  Palette palette{};
  for (std::size_t entry = 0; entry < list->size(); ++entry) {
    const auto rgb = ParseColour((*list)[entry]);
    if (!rgb) return fault();
    std::copy(rgb->begin(), rgb->end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * entry));
  }
  return palette;
}

std::string HashText(std::uint64_t hash) {
  char text[24];
  // The zeros in front matter: ReadSource insists on 16 characters, so 0xab must be written as
  // 00000000000000ab.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::optional<SourceDc6> ReadSource(const Json* json, Faults& faults) {
  if (json == nullptr) return std::nullopt;
  const int faults_before = faults.Count();
  const FieldReader fields(*json, faults, "source");
  fields.RefuseUnknown({"file", "bytes", "hash"});
  SourceDc6 source;
  source.file = fields.Text("file").value_or("");
  // Integer works in signed 64 bits, which sets the upper limit although the field is unsigned.
  source.bytes = static_cast<std::uint64_t>(fields.Integer("bytes", 0, std::numeric_limits<std::int64_t>::max()));
  const std::string hash = fields.Text("hash").value_or("");
  char* end = nullptr;
  source.hash = std::strtoull(hash.c_str(), &end, 16);
  // strtoull would skip blanks and take a sign in front, so the first character is tested too, and
  // `end` shows whether it stopped early. The length is tested first, so hash[0] is looked at only
  // in a text of 16 characters.
  if (hash.size() != 16 || end != hash.c_str() + hash.size() || !std::isxdigit(static_cast<unsigned char>(hash[0])))
    fields.Fail("field \"hash\" must be 16 hexadecimal digits");
  // CheckFileName looks at the first character of the name, so an empty name must be caught before
  // it.
  if (source.file.empty())
    fields.Fail("field \"file\" must name the DC6 file");
  else
    CheckFileName("file", source.file, fields);
  if (faults.Count() != faults_before) return std::nullopt;
  return source;
}

// The grid is recorded for those who cut the sheet; the rebuild goes by the frames' rectangles.
SheetCells ReadCells(const Json* json, Faults& faults) {
  SheetCells cells;
  // The untouched cells have width 0, which means that no grid is known.
  if (json == nullptr) return cells;
  const FieldReader fields(*json, faults, "cell");
  fields.RefuseUnknown({"width", "height", "gutter", "origin_x", "origin_y"});
  // At least 1, because ManifestText writes the grid only when the width is above 0.
  cells.width = fields.Integer("width", 1, kInt32Max);
  cells.height = fields.Integer("height", 1, kInt32Max);
  cells.gutter = fields.Integer("gutter", 0, kInt32Max);
  // One origin field is enough to set the flag; both are then required, so a lone origin_x is
  // reported as a missing origin_y.
  cells.shared_origin = fields.Has("origin_x") || fields.Has("origin_y");
  if (cells.shared_origin) {
    cells.origin_x = fields.Integer("origin_x", kInt32Min, kInt32Max);
    cells.origin_y = fields.Integer("origin_y", kInt32Min, kInt32Max);
  }
  return cells;
}

}  // namespace

std::string ManifestText(const SpriteManifest& manifest) {
  // One frame to a line: a person editing an offset finds it at once.
  std::string text = "{\n";
  text += "  \"format\": " + Json(kFormatName).dump() + ",\n";
  text += "  \"version\": " + std::to_string(kManifestVersion) + ",\n";
  // dump() adds the quotes and escapes what JSON needs escaped, such as a backslash in the name.
  // It throws when the name is not valid UTF-8.
  text += "  \"sheet\": " + Json(manifest.sheet).dump() + ",\n";
  text += "  \"transcol\": " + std::to_string(manifest.transcol) + ",\n";
  if (manifest.cells.width > 0) text += "  \"cell\": " + CellsJson(manifest.cells).dump() + ",\n";
  if (manifest.source) {
    Json source;
    source["file"] = manifest.source->file;
    source["bytes"] = manifest.source->bytes;
    source["hash"] = HashText(manifest.source->hash);
    text += "  \"source\": " + source.dump() + ",\n";
  }
  if (manifest.palette) {
    // Sixteen colours to a line: a row of the palette as editors show it.
    constexpr std::size_t kPerLine = 16;
    text += "  \"palette\": [\n";
    for (std::size_t entry = 0; entry < kPaletteSize / 3; ++entry) {
      text += (entry % kPerLine == 0 ? "    " : "") + Json(ColourText(*manifest.palette, entry)).dump();
      // The end of the list is tested first, because entry 255 also ends a row and must not get a
      // comma. Entry 3 is followed by a comma alone, entry 15 by a comma and a new line.
      text += entry + 1 == kPaletteSize / 3 ? "\n" : entry % kPerLine == kPerLine - 1 ? ",\n" : ",";
    }
    text += "  ],\n";
  }
  text += "  \"header\": " + HeaderJson(manifest.header).dump() + ",\n";
  text += "  \"frames\": [\n";
  for (std::size_t i = 0; i < manifest.frames.size(); ++i)
    text += "    " + FrameJson(manifest.frames[i]).dump() + (i + 1 < manifest.frames.size() ? ",\n" : "\n");
  text += "  ]\n}\n";
  return text;
}

bool IsSpriteManifest(ByteSource& input) { return KindOfInput(input, kMaxManifestBytes) == InputKind::kJson; }

// Exactly kMaxManifestBytes still passes. ParseSpriteJson calls this too, so a text is measured
// even when its reader did not ask beforehand.
void CheckManifestLength(std::uint64_t bytes, const std::string& label) {
  if (bytes > kMaxManifestBytes) FatalError("%s: too large for a manifest\n", label.c_str());
}

SpriteManifest ReadManifest(std::string_view text, const std::string& label, const AsepriteSettings& aseprite) {
  const Json json = ParseSpriteJson(text, label);
  // An export is told apart before the "format" field is asked for, since it follows rules of its
  // own and goes to a separate reader.
  if (IsAsepriteExport(json)) return ReadAsepriteExport(json, label, aseprite);

  // What the manifest is comes first: the fields of another format or version mean nothing.
  Faults faults(label);
  const FieldReader fields(json, faults, "");
  const std::optional<std::string> format = fields.Text("format");
  if (format && *format != kFormatName) fields.Fail(Printed("field \"format\" must be \"%s\"", kFormatName));
  faults.ThrowIfAny();
  // The value is not needed: the call is made for the fault it notes when the version is missing
  // or different.
  fields.Integer("version", kManifestVersion, kManifestVersion);
  faults.ThrowIfAny();

  fields.RefuseUnknown({"format", "version", "sheet", "transcol", "cell", "source", "palette", "header", "frames"});
  SpriteManifest manifest;
  const std::optional<std::string> sheet = fields.Text("sheet");
  if (sheet && sheet->empty()) fields.Fail("field \"sheet\" must name the sheet's file");
  // A missing or wrongly typed sheet has been noted by Text; the empty name only fills the field
  // until the run ends.
  manifest.sheet = sheet.value_or("");
  if (sheet && !sheet->empty()) CheckFileName("sheet", *sheet, fields);
  manifest.transcol = static_cast<int>(fields.Integer("transcol", 0, 255));
  // Has comes first because Object notes a missing field as a fault, and these three sections may
  // be left out.
  if (fields.Has("cell")) manifest.cells = ReadCells(fields.Object("cell"), faults);
  if (fields.Has("source")) manifest.source = ReadSource(fields.Object("source"), faults);
  if (fields.Has("palette")) manifest.palette = ReadPalette(fields);

  const Json* list = fields.List("frames");
  // More entries than any sprite may hold are refused before they are read.
  if (list != nullptr && list->size() > static_cast<std::size_t>(kMaxBlocks)) {
    fields.Fail(Printed("field \"frames\" lists %zu frames, more than %i", list->size(), kMaxBlocks));
    // From here an oversized list is treated like one that could not be read: the header falls
    // back to counts of 1 and the run ends before the frames.
    list = nullptr;
  }
  const Json* header = fields.Has("header") ? fields.Object("header") : nullptr;
  bool counts_read = false;
  manifest.header = ReadHeader(header, faults, list != nullptr ? CountsListed(*list) : HeaderDefaults{}, counts_read);
  // Frames are checked against the header's counts: without them, or without a list, there is nothing to check.
  if (list == nullptr || !counts_read) faults.ThrowIfAny();

  // Reached only with a list and sound counts: where either fails, a fault has been noted, so
  // ThrowIfAny has ended the run and `list` can be followed.
  std::vector<SpriteFrame> listed;
  for (std::size_t i = 0; i < list->size(); ++i)
    if (std::optional<SpriteFrame> frame = ReadFrame((*list)[i], faults, i, manifest.header)) listed.push_back(*frame);
  // Which frames are given twice or missing means something only once every frame could be read.
  if (!faults.Any()) manifest.frames = OrderFrames(listed, manifest.header, faults);
  // Reports the faults of sections, frames and ordering together; past this line the frames are
  // complete and in order.
  faults.ThrowIfAny();
  return manifest;
}

// Answers false for a text that is too long or broken, where ReadManifest would end the run. Keys
// given twice are not noticed here.
bool ManifestNamesSheet(std::string_view text, const std::string& sheet_name) {
  if (text.size() > kMaxManifestBytes) return false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // With exceptions turned off, a syntax error yields a discarded value, which the object test
  // below turns away.
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return false;
  const auto format = json.find("format");
  const auto sheet = json.find("sheet");
  // A field that is not text compares unequal to the name, so its type needs no test of its own.
  return format != json.end() && *format == kFormatName && sheet != json.end() && *sheet == sheet_name;
}

void CheckSheetRectangles(const SpriteManifest& manifest, int sheet_width, int sheet_height, const std::string& label) {
  Faults faults(label);
  for (const SpriteFrame& f : manifest.frames) {
    // A rectangle may touch the edge: on a sheet 100 wide, x 90 with width 10 fits and x 91 does
    // not. Only the right and bottom edges are tested, as ReadFrame has refused negative x and y.
    const bool inside = f.Empty() || (f.x + f.width <= sheet_width && f.y + f.height <= sheet_height);
    if (!inside)
      faults.Add("frame " + std::to_string(f.entry),
                 Printed("rectangle %lld,%lld %ix%i lies outside the %ix%i sheet", static_cast<long long>(f.x),
                         static_cast<long long>(f.y), f.width, f.height, sheet_width, sheet_height));
  }
  faults.ThrowIfAny();
}

}  // namespace tilecast
