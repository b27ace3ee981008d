#include "sprite/manifest_json.h"

#include <set>
#include <vector>

#include "sprite/sprite.h"

namespace tilecast::sprite_json {
namespace {

// Each key once in every object, and no deeper than kMaxJsonDepth. Only what the
// test needs is kept for each open list or object (its keys, its last key,
// its count of elements): where a key stands, in the words of the field
// messages, is put together only for the message of a key given twice.
class KeyPlaces {
 public:
  // Called for each parser event; ends the run at a key given twice in one
  // object, and at a list or object nested deeper than kMaxJsonDepth.
  void Take(nlohmann::json::parse_event_t event, const Json& parsed, const std::string& label) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // Nesting without end would hold memory for every level open.
        if (open_.size() >= kMaxJsonDepth)
          FatalError("%s: nested too deeply for a manifest: more than %zu levels of lists and objects\n", label.c_str(),
                     kMaxJsonDepth);
        open_.push_back(Container{event == Event::array_start, {}, 0, {}});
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
        if (!object.keys.insert(object.last_key).second) {
          const std::string place = PlaceOf(open_.size() - 1);
          FatalError("%s: %s%sfield \"%s\" is given twice\n", label.c_str(), place.c_str(), place.empty() ? "" : ": ",
                     object.last_key.c_str());
        }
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
    std::set<std::string> keys;
    std::size_t elements;  // of a list, so far: the index of an element open in it
    std::string last_key;  // of an object: the key of a value open in it
  };

  // Where the open container `level` stands: "" at the top, "header",
  // "field \"frames\"", "frame N" in the frames list, then ".key" and "[N]".
  std::string PlaceOf(std::size_t level) const {
    if (level == 0) return "";
    const Container& outer = open_[level - 1];
    if (level == 1) return outer.last_key == "frames" ? "field \"frames\"" : outer.last_key;
    std::string place = PlaceOf(level - 1);
    if (level == 2 && outer.is_list && place == "field \"frames\"")
      return std::string("frame ").append(std::to_string(outer.elements));
    if (outer.is_list) return place.append("[").append(std::to_string(outer.elements)).append("]");
    return place.append(".").append(outer.last_key);
  }

  void CountElement() {
    if (!open_.empty() && open_.back().is_list) ++open_.back().elements;
  }

  std::vector<Container> open_;
};

// The parser's own words, without its prefix: where the text stops being JSON.
std::string ParseFault(const nlohmann::json::exception& error) {
  const std::string what = error.what();
  const std::size_t start = what.find("] ");
  return start == std::string::npos ? what : what.substr(start + 2);
}

}  // namespace

// A manifest from elsewhere must not pull in any file the user can read: the
// files it names lie in the manifest's folder or below it, on every system.
void CheckFileName(const char* field, const std::string& name, const FieldReader& fields) {
  // The name would be cut at the NUL when the file is opened.
  if (name.find('\0') != std::string::npos) fields.Fail(Printed("field \"%s\" holds a NUL character", field));
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (name.front() == '/' || name.front() == '\\' || drive)
    fields.Fail(Printed("field \"%s\" must name a file in the manifest's folder or below it, not an absolute path: %s",
                        field, name.c_str()));
  // Either slash separates folders: a manifest made on one system is read on the other.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.compare(start, end - start, "..") == 0) {
      fields.Fail(Printed("field \"%s\" must name a file in the manifest's folder or below it, without \"..\": %s",
                          field, name.c_str()));
      return;
    }
    start = end + 1;
  }
}

Json ParseSpriteJson(std::string_view text, const std::string& label) {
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
  return json;
}

}  // namespace tilecast::sprite_json
