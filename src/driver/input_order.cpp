#include "driver/input_order.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/file_names.h"
#include "convert/sprite_convert.h"
#include "platform/path_rules.h"
#include "platform/platform.h"
#include "sprite/sprite.h"

namespace tilecast {

namespace {

// The sheet and the source DC6 file a manifest names; none when it cannot be
// read, which stops its input before either is read.
std::vector<std::string> NamedByManifest(const ConversionState& settings, const std::string& manifest_name) {
  const std::unique_ptr<FileWindow> file = FileWindow::Open(manifest_name);
  // A file larger than any manifest is refused before it is read, as its conversion refuses it.
  if (!file || file->Size() > kMaxManifestBytes) return {};
  AsepriteSettings aseprite;
  aseprite.has_anchor = settings.has_anchor;
  aseprite.anchor_x = settings.anchor_x;
  aseprite.anchor_y = settings.anchor_y;
  try {
    const Bytes text = ReadAllBytes(*file);
    const SpriteManifest manifest =
        ReadManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), manifest_name, aseprite);
    std::vector<std::string> names = {FolderOf(manifest_name) + manifest.sheet};
    if (manifest.source) names.push_back(FolderOf(manifest_name) + manifest.source->file);
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool InputOrder::TouchedNames(const ConversionState& settings, const std::string& input,
                              std::vector<std::string>& names) const {
  names.push_back(input);
  if (!input.empty() && input.back() != '6') {
    // The files a manifest names, given as the manifest or as its sheet.
    std::string manifest_name;
    if (const std::unique_ptr<FileWindow> file = FileWindow::Open(input); file && IsSpriteManifest(*file))
      manifest_name = input;
    else if (!settings.plain)
      manifest_name = ManifestBesideSheet(input).value_or("");
    if (!manifest_name.empty()) {
      names.push_back(manifest_name);
      for (std::string& named : NamedByManifest(settings, manifest_name)) names.push_back(std::move(named));
    }
  }
  // A link, or a file of several names, may meet an input by a name not among these.
  for (const std::string& name : names) {
    platform::FileIdentity entry, target;
    if (!platform::IdentityOf(name, false, entry)) continue;
    if (!platform::IdentityOf(name, true, target) || !(entry == target) || platform::NameCountOf(name) > 1)
      return false;
  }
  return true;
}

std::string InputOrder::StemKey(const std::string& name) {
  const std::size_t start = platform::FileNameStart(name);
  const std::string folder = name.substr(0, start);
  auto known = folders_.find(folder);
  if (known == folders_.end()) {
    platform::FileIdentity identity;
    // A folder that cannot be found is known by its name: nothing is written there anyway.
    const std::string text = platform::IdentityOf(folder + ".", true, identity)
                                 ? std::to_string(identity.device) + ":" + std::to_string(identity.inode)
                                 : "?" + folder;
    known = folders_.emplace(folder, text).first;
  }
  std::string stem = name.substr(start);
  StripExtension(stem);
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return known->second + "/" + stem;
}

InputOrder::InputOrder(const ConversionState& settings, const std::vector<std::string>& inputs)
    : after_(inputs.size()), alone_(inputs.size(), false), last_alone_before_(inputs.size()) {
  std::vector<std::vector<std::string>> keys(inputs.size());
  std::map<std::string, std::vector<std::size_t>> by_key;  // the inputs of each stem, in order
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::vector<std::string> names;
    alone_[i] = !TouchedNames(settings, inputs[i], names);
    // Into one folder (-o), the outputs' names lie there, whichever folder their input is in.
    if (!settings.output_dir.empty()) names.push_back(InFolder(settings.output_dir, FileNameOf(inputs[i])));
    for (const std::string& name : names) keys[i].push_back(StemKey(name));
    std::sort(keys[i].begin(), keys[i].end());
    keys[i].erase(std::unique(keys[i].begin(), keys[i].end()), keys[i].end());
    for (const std::string& key : keys[i]) by_key[key].push_back(i);
  }
  // The latest input before `i` of a stem: those before it wait for each other in turn.
  const auto wait_for_latest = [&](std::size_t i, const std::vector<std::size_t>& group) {
    const auto at = std::lower_bound(group.begin(), group.end(), i);
    if (at != group.begin()) after_[i].push_back(*(at - 1));
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const std::string& key : keys[i]) {
      wait_for_latest(i, by_key[key]);
      // Frames and directions: NAME-NNN beside NAME, either way round.
      const std::string frames = key + "-";
      for (auto at = by_key.lower_bound(frames); at != by_key.end() && at->first.starts_with(frames); ++at)
        wait_for_latest(i, at->second);
      for (std::size_t dash = key.find('/'); (dash = key.find('-', dash + 1)) != std::string::npos;)
        if (const auto shorter = by_key.find(key.substr(0, dash)); shorter != by_key.end())
          wait_for_latest(i, shorter->second);
    }
    if (i > 0) last_alone_before_[i] = alone_[i - 1] ? std::optional<std::size_t>(i - 1) : last_alone_before_[i - 1];
  }
}

bool InputOrder::MayStart(std::size_t i, const std::vector<bool>& finished, std::size_t first_unfinished) const {
  if (alone_[i] && first_unfinished < i) return false;
  if (last_alone_before_[i] && !finished[*last_alone_before_[i]]) return false;
  return std::all_of(after_[i].begin(), after_[i].end(), [&](std::size_t j) { return finished[j]; });
}

}  // namespace tilecast
