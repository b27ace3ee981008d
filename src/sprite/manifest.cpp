// The manifest: JSON that a person can read and edit, written one frame to a
// line, and read back with every field checked before anything is written.
#include <algorithm>
#include <cstdarg>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "driver/services.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormatName = "tilecast-sprite";
constexpr int kManifestVersion = 1;

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

Json HeaderJson(const SpriteHeader& header) {
  Json json;
  json["version"] = header.version;
  json["flags"] = header.flags;
  json["encoding"] = header.encoding;
  json["termination"] = header.termination;
  json["directions"] = header.directions;
  json["frames"] = header.frames;
  return json;
}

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

// Reads one object of the manifest; every fault names the file and where in it.
class FieldReader {
 public:
  FieldReader(const Json& object, std::string label, std::string where)
      : object_(object), label_(std::move(label)), where_(std::move(where)) {}

  [[noreturn]] void Fail(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    char text[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    FatalError("%s: %s%s%s\n", label_.c_str(), where_.c_str(), where_.empty() ? "" : ": ", text);
  }

  // Fields beyond `known` are refused: a misspelt field would otherwise go unnoticed.
  void RefuseUnknown(std::initializer_list<const char*> known) const {
    for (const auto& item : object_.items())
      if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }))
        Fail("field \"%s\" is not known", item.key().c_str());
  }

  const Json& Field(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) Fail("field \"%s\" is missing", name);
    return *found;
  }

  std::int64_t Integer(const char* name, std::int64_t low, std::int64_t high) const {
    const Json& value = Field(name);
    std::optional<std::int64_t> number;
    if (value.is_number_unsigned()) {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        number = static_cast<std::int64_t>(unsigned_value);
    } else if (value.is_number_integer()) {
      number = value.get<std::int64_t>();
    }
    if (!number || *number < low || *number > high)
      Fail("field \"%s\" must be a whole number from %lld to %lld", name, static_cast<long long>(low),
           static_cast<long long>(high));
    return *number;
  }

  // A 32-bit field written as the file holds it: either sign convention is accepted.
  std::uint32_t Word(const char* name) const {
    return static_cast<std::uint32_t>(Integer(name, kInt32Min, kUint32Max));
  }

  std::string Text(const char* name) const {
    const Json& value = Field(name);
    if (!value.is_string()) Fail("field \"%s\" must be text", name);
    return value.get<std::string>();
  }

  const Json& Object(const char* name) const {
    const Json& value = Field(name);
    if (!value.is_object()) Fail("field \"%s\" must be an object {...}", name);
    return value;
  }

  const Json& List(const char* name) const {
    const Json& value = Field(name);
    if (!value.is_array()) Fail("field \"%s\" must be a list [...]", name);
    return value;
  }

 private:
  const Json& object_;
  std::string label_;
  std::string where_;
};

SpriteHeader ReadHeader(const Json& json, const std::string& label) {
  const FieldReader fields(json, label, "header");
  fields.RefuseUnknown({"version", "flags", "encoding", "termination", "directions", "frames"});
  SpriteHeader header;
  header.version = static_cast<std::int32_t>(fields.Integer("version", 6, 6));
  header.flags = fields.Word("flags");
  header.encoding = fields.Word("encoding");
  const Json& termination = fields.List("termination");
  const bool bytes = termination.size() == header.termination.size() &&
                     std::all_of(termination.begin(), termination.end(),
                                 [](const Json& b) { return b.is_number_unsigned() && b.get<std::uint64_t>() <= 255; });
  if (!bytes) fields.Fail("field \"termination\" must be a list of 4 whole numbers from 0 to 255");
  for (std::size_t i = 0; i < header.termination.size(); ++i) header.termination[i] = termination[i].get<int>();
  header.directions = static_cast<std::int32_t>(fields.Integer("directions", 0, kMaxBlocks));
  header.frames = static_cast<std::int32_t>(fields.Integer("frames", 1, kMaxBlocks));
  if (header.FrameCount() > kMaxBlocks)
    fields.Fail("%i directions of %i frames make %i frames, more than %i", header.DirectionCount(), header.frames,
                header.FrameCount(), kMaxBlocks);
  return header;
}

SpriteFrame ReadFrame(const Json& json, const std::string& label, std::size_t index, const SpriteHeader& header) {
  const std::string where = "frame " + std::to_string(index);
  if (!json.is_object()) FieldReader(Json::object(), label, where).Fail("must be an object {...}");
  const FieldReader fields(json, label, where);
  fields.RefuseUnknown({"direction", "frame", "x", "y", "width", "height", "offset_x", "offset_y", "flip", "reserved"});
  SpriteFrame f;
  f.direction = static_cast<int>(fields.Integer("direction", 0, header.DirectionCount() - 1));
  f.frame = static_cast<int>(fields.Integer("frame", 0, header.frames - 1));
  f.x = fields.Integer("x", 0, kInt32Max);
  f.y = fields.Integer("y", 0, kInt32Max);
  f.width = static_cast<std::int32_t>(fields.Integer("width", 0, kInt32Max));
  f.height = static_cast<std::int32_t>(fields.Integer("height", 0, kInt32Max));
  f.offset_x = static_cast<std::int32_t>(fields.Integer("offset_x", kInt32Min, kInt32Max));
  f.offset_y = static_cast<std::int32_t>(fields.Integer("offset_y", kInt32Min, kInt32Max));
  f.flip = fields.Word("flip");
  f.reserved = fields.Word("reserved");
  f.entry = static_cast<int>(index);
  return f;
}

// Each direction and frame once; the frames come out in file order.
std::vector<SpriteFrame> OrderFrames(const std::vector<SpriteFrame>& listed, const SpriteHeader& header,
                                     const std::string& label) {
  std::vector<int> listed_at(static_cast<std::size_t>(header.FrameCount()), -1);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const SpriteFrame& f = listed[i];
    const auto slot = static_cast<std::size_t>(f.direction * header.frames + f.frame);
    if (listed_at[slot] >= 0)
      FatalError("%s: frame %zu: direction %i frame %i is given twice (also by frame %i)\n", label.c_str(), i,
                 f.direction, f.frame, listed_at[slot]);
    listed_at[slot] = static_cast<int>(i);
  }
  std::vector<SpriteFrame> ordered;
  for (std::size_t slot = 0; slot < listed_at.size(); ++slot) {
    if (listed_at[slot] < 0)
      FatalError("%s: direction %zu frame %zu is missing\n", label.c_str(),
                 slot / static_cast<std::size_t>(header.frames), slot % static_cast<std::size_t>(header.frames));
    ordered.push_back(listed[static_cast<std::size_t>(listed_at[slot])]);
  }
  return ordered;
}

// Where in the manifest a key of a nested object stands, in the words of the
// field messages: "" at the top, "header", "frame N" in the frames list.
class KeyPlaces {
 public:
  // Called for each parser event; ends the run at a key given twice in one object.
  void Take(nlohmann::json::parse_event_t event, const Json& parsed, const std::string& label) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
        open_.push_back(Container{false, PlaceOfNext(), {}, 0});
        break;
      case Event::array_start:
        open_.push_back(Container{true, PlaceOfNext(), {}, 0});
        break;
      case Event::object_end:
      case Event::array_end:
        open_.pop_back();
        CountElement();
        break;
      case Event::key: {
        Container& object = open_.back();
        object.last_key = parsed.get<std::string>();
        // The parser keeps the last of two equal keys; the first would be lost without a word.
        if (!object.keys.insert(object.last_key).second)
          FatalError("%s: %s%sfield \"%s\" is given twice\n", label.c_str(), object.place.c_str(),
                     object.place.empty() ? "" : ": ", object.last_key.c_str());
        break;
      }
      case Event::value:
        CountElement();
        break;
    }
  }

 private:
  struct Container {
    bool is_list;
    std::string place;
    std::set<std::string> keys;
    std::size_t elements;  // of a list, so far
    std::string last_key;
  };

  // The place of a container that starts now, from the one it stands in.
  std::string PlaceOfNext() const {
    if (open_.empty()) return "";
    const Container& outer = open_.back();
    if (open_.size() == 1) return outer.last_key == "frames" ? "field \"frames\"" : outer.last_key;
    if (open_.size() == 2 && outer.is_list && outer.place == "field \"frames\"")
      return "frame " + std::to_string(outer.elements);
    return outer.place + (outer.is_list ? "[" + std::to_string(outer.elements) + "]" : "." + outer.last_key);
  }

  void CountElement() {
    if (!open_.empty() && open_.back().is_list) ++open_.back().elements;
  }

  std::vector<Container> open_;
};

// A manifest from elsewhere must not pull in any picture the user can read:
// its sheet lies in the manifest's folder or below it, on every system.
void CheckSheetName(const std::string& sheet, const FieldReader& fields) {
  // The name would be cut at the NUL when the file is opened.
  if (sheet.find('\0') != std::string::npos) fields.Fail("field \"sheet\" holds a NUL character");
  const bool drive = sheet.size() >= 2 && sheet[1] == ':' &&
                     ((sheet[0] >= 'A' && sheet[0] <= 'Z') || (sheet[0] >= 'a' && sheet[0] <= 'z'));
  if (sheet.front() == '/' || sheet.front() == '\\' || drive)
    fields.Fail("field \"sheet\" must name a file in the manifest's folder or below it, not an absolute path: %s",
                sheet.c_str());
  // Either slash separates folders: a manifest made on one system is read on the other.
  for (std::size_t start = 0; start <= sheet.size();) {
    const std::size_t end = std::min(sheet.find_first_of("/\\", start), sheet.size());
    if (sheet.compare(start, end - start, "..") == 0)
      fields.Fail("field \"sheet\" must name a file in the manifest's folder or below it, without \"..\": %s",
                  sheet.c_str());
    start = end + 1;
  }
}

// The parser's own words, without its prefix: where the text stops being JSON.
std::string ParseFault(const nlohmann::json::exception& error) {
  const std::string what = error.what();
  const std::size_t start = what.find("] ");
  return start == std::string::npos ? what : what.substr(start + 2);
}

}  // namespace

std::string ManifestText(const SpriteManifest& manifest) {
  // One frame to a line: a person editing an offset finds it at once.
  std::string text = "{\n";
  text += "  \"format\": " + Json(kFormatName).dump() + ",\n";
  text += "  \"version\": " + std::to_string(kManifestVersion) + ",\n";
  text += "  \"sheet\": " + Json(manifest.sheet).dump() + ",\n";
  text += "  \"transcol\": " + std::to_string(manifest.transcol) + ",\n";
  text += "  \"header\": " + HeaderJson(manifest.header).dump() + ",\n";
  text += "  \"frames\": [\n";
  for (std::size_t i = 0; i < manifest.frames.size(); ++i)
    text += "    " + FrameJson(manifest.frames[i]).dump() + (i + 1 < manifest.frames.size() ? ",\n" : "\n");
  text += "  ]\n}\n";
  return text;
}

bool IsSpriteManifest(ByteSource& input) {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  // Blanks are looked through a piece at a time, and only as far as a manifest may reach.
  const std::uint64_t end = std::min<std::uint64_t>(input.Size(), kMaxManifestBytes);
  for (std::uint64_t offset = 0; offset < end; offset += kPiece) {
    const ByteView piece = input.Read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - offset)));
    std::size_t at = 0;
    // A byte-order mark, as some editors write one.
    if (offset == 0 && piece.size() >= 3 && piece[0] == 0xEF && piece[1] == 0xBB && piece[2] == 0xBF) at = 3;
    while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t' || piece[at] == '\r' || piece[at] == '\n')) ++at;
    if (at < piece.size()) return piece[at] == '{';
  }
  return false;
}

void CheckManifestLength(std::uint64_t bytes, const std::string& label) {
  if (bytes > kMaxManifestBytes) FatalError("%s: too large for a manifest\n", label.c_str());
}

SpriteManifest ReadManifest(std::string_view text, const std::string& label) {
  CheckManifestLength(text.size(), label);
  // The byte-order mark is not JSON; the parser is handed what follows it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Json json;
  try {
    KeyPlaces places;
    json = Json::parse(text, [&](int, nlohmann::json::parse_event_t event, Json& parsed) {
      places.Take(event, parsed, label);
      return true;
    });
  } catch (const nlohmann::json::exception& error) {
    // Syntax, and numbers beyond what a double holds (1e400).
    FatalError("%s: not valid JSON: %s\n", label.c_str(), ParseFault(error).c_str());
  }
  if (!json.is_object()) FatalError("%s: not a manifest: the text is not an object {...}\n", label.c_str());

  const FieldReader fields(json, label, "");
  fields.RefuseUnknown({"format", "version", "sheet", "transcol", "header", "frames"});
  if (fields.Text("format") != kFormatName) fields.Fail("field \"format\" must be \"%s\"", kFormatName);
  fields.Integer("version", kManifestVersion, kManifestVersion);

  SpriteManifest manifest;
  manifest.sheet = fields.Text("sheet");
  if (manifest.sheet.empty()) fields.Fail("field \"sheet\" must name the sheet's file");
  CheckSheetName(manifest.sheet, fields);
  manifest.transcol = static_cast<int>(fields.Integer("transcol", 0, 255));
  manifest.header = ReadHeader(fields.Object("header"), label);

  const Json& list = fields.List("frames");
  // More entries than any sprite may hold are refused before they are read.
  if (list.size() > static_cast<std::size_t>(kMaxBlocks))
    fields.Fail("field \"frames\" lists %zu frames, more than %i", list.size(), kMaxBlocks);
  std::vector<SpriteFrame> listed;
  for (std::size_t i = 0; i < list.size(); ++i) listed.push_back(ReadFrame(list[i], label, i, manifest.header));
  manifest.frames = OrderFrames(listed, manifest.header, label);
  return manifest;
}

void CheckSheetRectangles(const SpriteManifest& manifest, int sheet_width, int sheet_height, const std::string& label) {
  for (const SpriteFrame& f : manifest.frames) {
    const bool inside = f.Empty() || (f.x + f.width <= sheet_width && f.y + f.height <= sheet_height);
    if (!inside)
      FatalError("%s: frame %i: rectangle %lld,%lld %ix%i lies outside the %ix%i sheet\n", label.c_str(), f.entry,
                 static_cast<long long>(f.x), static_cast<long long>(f.y), f.width, f.height, sheet_width,
                 sheet_height);
  }
}

}  // namespace tilecast
