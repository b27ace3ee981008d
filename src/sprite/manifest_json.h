// What every JSON description of a sprite is read with: the text parsed with
// each key once, and the fields checked one by one, every fault noted with
// the file and the place in it, so that one run names them all.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/fatal_error.h"

namespace tilecast::sprite_json {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

// Every fault the manifest holds, so that one run names them all.
class Faults {
 public:
  explicit Faults(std::string label) : label_(std::move(label)) {}

  void Add(const std::string& where, const std::string& text) {
    lines_ += label_ + ": " + where + (where.empty() ? "" : ": ") + text + "\n";
    ++count_;
  }
  bool Any() const { return count_ > 0; }
  int Count() const { return count_; }

  // All of them in one report; the first line is the first fault.
  void ThrowIfAny() const {
    if (Any()) FatalError("%s", lines_.c_str());
  }

 private:
  std::string label_;
  std::string lines_;
  int count_ = 0;
};

// Reads one object of the manifest; each fault is noted with the file and
// where in it, and the field takes its default so that reading goes on.
class FieldReader {
 public:
  FieldReader(const Json& object, Faults& faults, std::string where)
      : object_(object), faults_(faults), where_(std::move(where)) {}

  void Fail(const std::string& text) const { faults_.Add(where_, text); }

  // Fields beyond `known` are refused: a misspelt field would otherwise go unnoticed.
  void RefuseUnknown(std::initializer_list<const char*> known) const {
    for (const auto& item : object_.items())
      if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }))
        Fail(Printed("field \"%s\" is not known", item.key().c_str()));
  }

  bool Has(const char* name) const { return object_.contains(name); }

  const Json* Field(const char* name) const {
    const auto found = object_.find(name);
    if (found != object_.end()) return &*found;
    Fail(Printed("field \"%s\" is missing", name));
    return nullptr;
  }

  std::int64_t Integer(const char* name, std::int64_t low, std::int64_t high) const {
    const Json* value = Field(name);
    if (value == nullptr) return low;
    return IntegerOf(*value, name, low, high);
  }

  // A field that may be left out: `fallback` stands for it then.
  std::int64_t Integer(const char* name, std::int64_t low, std::int64_t high, std::int64_t fallback) const {
    return Has(name) ? Integer(name, low, high) : fallback;
  }

  // A 32-bit field written as the file holds it: either sign convention is accepted.
  std::uint32_t Word(const char* name, std::uint32_t fallback) const {
    return static_cast<std::uint32_t>(Integer(name, kInt32Min, kUint32Max, fallback));
  }

  std::optional<std::string> Text(const char* name) const {
    const Json* value = Field(name);
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    Fail(Printed("field \"%s\" must be text", name));
    return std::nullopt;
  }

  const Json* Object(const char* name) const {
    const Json* value = Field(name);
    if (value == nullptr || value->is_object()) return value;
    Fail(Printed("field \"%s\" must be an object {...}", name));
    return nullptr;
  }

  const Json* List(const char* name) const {
    const Json* value = Field(name);
    if (value == nullptr || value->is_array()) return value;
    Fail(Printed("field \"%s\" must be a list [...]", name));
    return nullptr;
  }

 private:
  std::int64_t IntegerOf(const Json& value, const char* name, std::int64_t low, std::int64_t high) const {
    std::optional<std::int64_t> number;
    if (value.is_number_unsigned()) {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        number = static_cast<std::int64_t>(unsigned_value);
    } else if (value.is_number_integer()) {
      number = value.get<std::int64_t>();
    }
    if (number && *number >= low && *number <= high) return *number;
    Fail(Printed("field \"%s\" must be a whole number from %lld to %lld", name, static_cast<long long>(low),
                 static_cast<long long>(high)));
    return low;
  }

  const Json& object_;
  Faults& faults_;
  std::string where_;
};

// True when `json` is an object; else notes "WHERE: must be an object {...}".
inline bool IsObjectAt(const Json& json, Faults& faults, const std::string& where) {
  if (json.is_object()) return true;
  faults.Add(where, "must be an object {...}");
  return false;
}

// The most lists and objects open at once: manifests and Aseprite exports use
// fewer than ten levels.
inline constexpr std::size_t kMaxJsonDepth = 64;

// A file a description names lies in its folder or below it (see manifest_json.cpp).
void CheckFileName(const char* field, const std::string& name, const FieldReader& fields);

// The text as JSON: at most kMaxManifestBytes, a byte-order mark passed over,
// each key once in every object, lists and objects at most kMaxJsonDepth deep; an
// object at the top. Ends the run, naming `label`, when it is not. Memory
// stays linear in the text.
Json ParseSpriteJson(std::string_view text, const std::string& label);

}  // namespace tilecast::sprite_json
