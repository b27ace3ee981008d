#include "convert/foreign_files.h"

#include <memory>
#include <string_view>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/file_names.h"
#include "sprite/aseprite.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

// Whose the JSON file is; nothing when it is not there.
std::optional<JsonOwner> OwnerOfJsonFile(const std::string& name) {
  const std::unique_ptr<FileWindow> file = FileWindow::Open(name);
  if (!file) return std::nullopt;
  // Larger than any manifest, or not JSON at all: not one tilecast wrote.
  if (file->Size() > kMaxManifestBytes || !IsSpriteManifest(*file)) return JsonOwner::kOther;
  const Bytes text = ReadAllBytes(*file);
  return OwnerOfJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}


// The text of a JSON file that may be a manifest or an export; nothing when it is not there or cannot be one.
std::optional<Bytes> JsonText(const std::string& name) {
  const std::unique_ptr<FileWindow> file = FileWindow::Open(name);
  // Larger than any manifest, or not JSON at all: no export.
  if (!file || file->Size() > kMaxManifestBytes || !IsSpriteManifest(*file)) return std::nullopt;
  return ReadAllBytes(*file);
}

}  // namespace

void RefuseToReplaceExportSheet(const std::string& picture_name) {
  std::string json_name = picture_name;
  StripExtension(json_name);
  json_name += ".json";
  if (!FileWindow::Open(picture_name)) return;
  const std::optional<Bytes> text = JsonText(json_name);
  if (!text) return;
  const std::optional<std::string> sheet =
      ExportSheetName(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), json_name);
  if (!sheet || *sheet != FileNameOf(picture_name)) return;
  FatalError(ErrorDetail("Move or rename the export and its sheet, or convert a copy of the DC6 file under another "
                         "name"),
             "%s is the sheet of the Aseprite export %s: it is left as it is\n", picture_name.c_str(),
             json_name.c_str());
}

void RefuseToReplaceForeignSheet(const std::string& json_name, const std::string& picture_name) {
  const std::optional<JsonOwner> owner = OwnerOfJsonFile(json_name);
  if (!owner || *owner == JsonOwner::kTilecast) return;
  const bool export_json = *owner == JsonOwner::kAsepriteExport;
  FatalError(ErrorDetail("Move or rename it (or convert a copy of the sprite under another name), then run again"),
             "%s is %s, not a manifest tilecast wrote: it and %s are left as they are\n", json_name.c_str(),
             export_json ? "an export of Aseprite" : "a JSON file of another program", FileNameOf(picture_name).c_str());
}

void RefuseToReplaceAsepriteFile(const std::string& aseprite_name) {
  if (!FileWindow::Open(aseprite_name)) return;
  FatalError(ErrorDetail("Move or rename it first, or convert a copy of the DC6 file under another name"),
             "%s is there already, and may hold work the DC6 file does not: it is left as it is\n",
             aseprite_name.c_str());
}

}  // namespace tilecast
