// The two sprite conversions at the edge: files read, checked whole, then written.
#include "convert/sprite_convert.h"

#include <memory>
#include <utility>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/file_names.h"
#include "common/file_output.h"
#include "common/image_buffer.h"
#include "convert/aseprite_convert.h"
#include "convert/foreign_files.h"
#include "dc6/dc6.h"
#include "picture/input_picture.h"
#include "picture/picture_output.h"
#include "sprite/aseprite.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

// A file read besides the input, which no output of the run may then replace
// (with `own_output_may_replace`, none but the input's own).
void NoteRead(const RunSettings& state, const std::string& name, bool own_output_may_replace = false) {
  if (state.output_folder != nullptr) state.output_folder->Reads(name, own_output_may_replace);
}

void WriteText(const RunSettings& state, const std::string& name, const std::string& text) {
  const std::unique_ptr<OutputFile> file = CreateOutputFile(state.output_folder, name, text.size());
  file->Write(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  file->Commit();
}

// The settings in force for reading a manifest's sheet: the manifest's
// palette is the one the sheet's colours are matched to, unless -pal named one.
RunSettings WithManifestPalette(RunSettings settings, const SpriteManifest& manifest, const std::string& label) {
  if (!settings.palette_file.empty() || !manifest.palette) return settings;
  settings.palette = *manifest.palette;
  settings.palette_file = label;
  return settings;
}

// The sheet as it was written, where the DC6 file it was made from is still
// beside the manifest, unchanged: among colours that stand at several
// indices, an unedited pixel keeps the index it had.
Bytes WrittenPixels(const RunSettings& state, const SpriteManifest& manifest, const std::string& manifest_name,
                    int width, int height) {
  if (!manifest.source) return {};
  const std::string source_name = FolderOf(manifest_name) + manifest.source->file;
  // The rebuilt sprite takes the place of the DC6 it was made from, as a rebuild is meant to.
  NoteRead(state, source_name, true);
  const std::unique_ptr<FileWindow> file = FileWindow::Open(source_name);
  // Another size is another file: it is not read to find out.
  if (!file || file->Size() != manifest.source->bytes) return {};
  // Hashed a piece at a time: the file is never held whole.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::uint64_t hash = kContentHashStart;
  for (std::uint64_t offset = 0; offset < file->Size(); offset += kPiece)
    hash = ContentHash(file->Read(offset, kPiece), hash);
  if (hash != manifest.source->hash) return {};
  return DrawnSheet(manifest, *file, width, height);
}

// Where a pixel of the sheet lies, in the words of a refusal.
std::string PlaceOnSheet(const SpriteManifest& manifest, std::uint64_t x, std::uint64_t y) {
  const SpriteFrame* f = FrameAt(manifest, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
  const std::string sheet_place = "x " + std::to_string(x) + ", y " + std::to_string(y) + " of the sheet";
  if (f == nullptr) return sheet_place;
  const std::string frame = "direction " + std::to_string(f->direction) + " frame " + std::to_string(f->frame);
  const auto in_x = static_cast<std::int64_t>(x) - f->x, in_y = static_cast<std::int64_t>(y) - f->y;
  if (f->Empty() || in_x < 0 || in_y < 0 || in_x >= f->width || in_y >= f->height)
    return frame + "'s cell, outside its rectangle, at " + sheet_place;
  return frame + ", x " + std::to_string(in_x) + ", y " + std::to_string(in_y) + " of the frame (" + sheet_place +
         ")";
}

SheetKnowledge KnowledgeOf(const RunSettings& state, const SpriteManifest& manifest, const std::string& manifest_name,
                           const std::string& sheet_name, int width, int height, LeftOutPixels& unmatched) {
  SheetKnowledge known;
  known.written = WrittenPixels(state, manifest, manifest_name, width, height);
  known.in_no_frame = [&manifest, &unmatched, width](std::uint64_t x, std::uint64_t y) {
    const bool left_out = FrameAt(manifest, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)) == nullptr;
    if (left_out) unmatched.Take(y * static_cast<std::uint64_t>(width) + x);
    return left_out;
  };
  known.outside_first_line = "Colour not in the palette: " + sheet_name + "\n";
  known.place = [&manifest](std::uint64_t x, std::uint64_t y) { return PlaceOnSheet(manifest, x, y); };
  known.frame_at = [&manifest](std::uint64_t x, std::uint64_t y) {
    const SpriteFrame* f = FrameAt(manifest, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    return f == nullptr ? -1 : static_cast<int>(f - manifest.frames.data());
  };
  known.frame_name = [&manifest](int frame) {
    const SpriteFrame& f = manifest.frames[static_cast<std::size_t>(frame)];
    return "direction " + std::to_string(f.direction) + " frame " + std::to_string(f.frame);
  };
  return known;
}

}  // namespace

void ConvertSpriteDC6(const RunSettings& state, const std::string& input_name, ByteView file) {
  const LoadedDc6 dc6 = GetSpriteInfoDC6(file);
  std::string base = input_name;
  StripExtension(base);
  // Both names are formed, and so tested, before anything is written.
  const std::string manifest_name = FormOutputName(state, "%s.json", base.c_str());
  const std::string sheet_name = FormOutputName(state, "%s.%s", base.c_str(), PictureExtension(state));
  if (state.sheet) RefuseToReplaceForeignSheet(manifest_name, sheet_name);
  // An Aseprite file alone needs no sheet: its frames are decoded one at a time.
  if (!state.sheet && !state.gif) {
    WriteSpriteAseprite(state, dc6, LayOutSpriteFrames(state, dc6, FileNameOf(sheet_name)), base);
    return;
  }

  SpriteSheet sheet = BuildSpriteSheet(state, dc6, FileNameOf(sheet_name));
  if (state.gif) WriteSpriteGifs(state, sheet, base);
  if (state.aseprite) WriteSpriteAseprite(state, dc6, sheet.manifest, base);
  if (!state.sheet) return;
  // What the rebuild needs to match the sheet's colours and know the sprite again.
  sheet.manifest.palette = state.palette;
  sheet.manifest.source = SourceDc6{FileNameOf(input_name), file.size(), ContentHash(file)};
  const std::string text = ManifestText(sheet.manifest);
  const int sheet_width = sheet.picture.width;
  const int sheet_height = sheet.picture.height;
  // A PNG sheet shows the transparent index as transparent in an editor.
  WritePicture(state, sheet_name, std::move(sheet.picture), sheet.manifest.transcol);
  std::fprintf(state.console, "Wrote %s....\n", sheet_name.c_str());
  WriteText(state, manifest_name, text);
  std::fprintf(state.console, "Wrote %s....\n", manifest_name.c_str());
  std::fprintf(state.console, "Sheet size %i x %i: Directions:%i Frames:%i Transcol:%i\n", sheet_width, sheet_height,
               sheet.manifest.header.DirectionCount(), sheet.manifest.header.frames, sheet.manifest.transcol);
}

namespace {

// The manifest's sprite to OUTPUT_BASE.dc6, each frame cut from its sheet.
void RebuildFromManifest(const RunSettings& run, const std::string& input_name, SpriteManifest manifest,
                         const std::string& output_base) {
  if (!manifest.sheet_note.empty()) std::fprintf(run.console, "%s\n", manifest.sheet_note.c_str());
  // The sheet's name is relative to the manifest's folder (ReadManifest keeps it inside).
  const std::string sheet_name = FolderOf(input_name) + manifest.sheet;
  // A link in the folder must not lead out of it, where a ".." may not.
  if (!LiesInFolder(sheet_name, FolderOf(input_name)))
    FatalError("%s: field \"sheet\" must name a file in the manifest's folder or below it, not a link out of it: %s\n",
               input_name.c_str(), manifest.sheet.c_str());
  NoteRead(run, sheet_name);
  ErrorDetail reason;
  // Read a piece at a time, as an input picture is.
  std::unique_ptr<FileWindow> sheet_file = FileWindow::Open(sheet_name, &reason);
  // Only a missing file is "not found"; any other failure gives the system's reason, never a picture error.
  if (!sheet_file && IsMissingFile(reason))
    FatalError(reason, "%s: sheet not found: %s\n", input_name.c_str(), sheet_name.c_str());
  if (!sheet_file) FatalError(reason, "%s: cannot read sheet: %s\n", input_name.c_str(), sheet_name.c_str());
  // Read as the picture-to-DC6 direction reads a picture: every picture it reads serves as a sheet.
  const RunSettings state = WithManifestPalette(run, manifest, input_name);
  LeftOutPixels unmatched;  // between the cells, in colours the palette lacks
  const ImageBuffer sheet = [&] {
    OpenedPicture opened = OpenPictureFile(*sheet_file);
    const ConversionPath read = opened.WholePath();
    PrintConversionPath(state, {read.way, "a manifest's sheet, cut into frames: " + read.reason});
    return ReadSheetPicture(state, opened, manifest.transcol, [&](int width, int height) {
      return KnowledgeOf(state, manifest, input_name, sheet_name, width, height, unmatched);
    });
  }();
  sheet_file.reset();
  CheckSheetRectangles(manifest, sheet.width, sheet.height, input_name);
  KeepPaintedPixels(state, manifest, sheet, unmatched);
  // Every frame's pixels count against the run's limit before anything is written.
  std::uint64_t pixels = 0;
  for (const SpriteFrame& f : manifest.frames)
    if (!f.Empty()) pixels += static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height);
  CheckOutputPixels(state, pixels);
  std::fprintf(state.console, "Sheet %s: %i x %i, Directions:%i Frames:%i\n", sheet_name.c_str(), sheet.width,
               sheet.height, manifest.header.DirectionCount(), manifest.header.frames);

  const std::string output_name = FormOutputName(state, "%s.dc6", output_base.c_str());
  const std::unique_ptr<OutputFile> file = CreateOutputFile(state.output_folder, output_name, 0);
  EncodeSpriteDC6(state, manifest, sheet, *file);
  file->Commit();
  std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
}

}  // namespace

void RebuildSpriteDC6(const RunSettings& state, const std::string& input_name, ByteView file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  AsepriteSettings aseprite;
  aseprite.has_anchor = state.has_anchor;
  aseprite.anchor_x = state.anchor_x;
  aseprite.anchor_y = state.anchor_y;
  // A -transcol outside 0..255 names no index, as on every other path: the export's own 0 serves.
  aseprite.transcol = TranscolIndex(state).value_or(0);
  aseprite.tag_name = state.tag_name;
  std::string base = input_name;
  StripExtension(base);
  // -split-tags: an export's every tag to a file of its own, named after it (a name given twice, numbered).
  const std::vector<std::string> tags = state.split_tags ? ExportTagNames(text, input_name) : std::vector<std::string>{};
  if (tags.empty()) {
    RebuildFromManifest(state, input_name, ReadManifest(text, input_name, aseprite), base);
    return;
  }
  std::vector<SpriteManifest> manifests;
  for (std::size_t t = 0; t < tags.size(); ++t) {
    aseprite.tag_index = static_cast<int>(t);
    manifests.push_back(ReadManifest(text, input_name, aseprite));
  }
  const std::vector<std::string> bases = TagFileBases(base, tags);
  for (std::size_t t = 0; t < tags.size(); ++t) RebuildFromManifest(state, input_name, std::move(manifests[t]), bases[t]);
}

std::optional<std::string> ManifestBesideSheet(const std::string& picture_name) {
  std::string base = picture_name;
  StripExtension(base);
  const std::string manifest_name = base + ".json";
  if (manifest_name == picture_name) return std::nullopt;
  const std::unique_ptr<FileWindow> file = FileWindow::Open(manifest_name);
  // A file larger than any manifest is not read to find out.
  if (!file || file->Size() > kMaxManifestBytes || !IsSpriteManifest(*file)) return std::nullopt;
  const Bytes text = ReadAllBytes(*file);
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  if (!ManifestNamesSheet(view, FileNameOf(picture_name))) return std::nullopt;
  return manifest_name;
}

void RebuildThroughManifest(const RunSettings& state, const std::string& picture_name,
                            const std::string& manifest_name) {
  std::fprintf(state.console, "%s is the sheet of %s: the sprite is rebuilt from both (-plain converts the picture "
               "as it stands)\n", picture_name.c_str(), manifest_name.c_str());
  NoteRead(state, manifest_name);
  ErrorDetail reason;
  std::optional<Bytes> text = LoadFileData(manifest_name, &reason);
  // Gone since it was looked at.
  if (!text) FatalError(reason, "File not found %s\n", manifest_name.c_str());
  CheckManifestLength(text->size(), manifest_name);
  RebuildSpriteDC6(state, manifest_name, *text);
}

}  // namespace tilecast
