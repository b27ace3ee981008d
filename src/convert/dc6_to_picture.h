// DC6 to pictures, in the picture format the run writes: a frame set becomes
// one picture per block, a tiled file one joined picture.
#pragma once

#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/conversion_path.h"
#include "common/state.h"
#include "dc6/dc6.h"

namespace tilecast {

// The picture of block `index` alone, filled with transcol where the stream leaves it transparent.
ImageBuffer DecodeFrameDC6(const RunSettings& state, const LoadedDc6& dc6, int index);

// All blocks of `dc6`, the loaded file `input_name`, joined as tiles into one picture.
ImageBuffer JoinTilesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6);

// Writes every block as a picture of its own: name-000.pcx, name-001.pcx, ... (.png with -png)
void ExtractFramesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6);

// Writes all blocks joined as one picture to name.pcx (name.png with -png).
void AssembleTilesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6);

// The DC6-to-picture direction for the file `input_name` read through `input`, with the same
// files and lines as GetFileInfoDC6 and then ExtractFramesDC6 or
// AssembleTilesDC6 on the loaded file: frames one at a time through one
// reused frame buffer, a joined picture one row of tiles at a time. A joined
// layout whose rows cannot be written in turn (a block taller than the first
// block of its row reaches into the rows above) is loaded and joined whole.
void StreamDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteSource& input);

// The DC6-to-picture direction on the loaded input `file`: a frame set or one joined picture.
void ConvertDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteView file);

// A row of a tiled file's tiles: its blocks, and its height, that of its first block.
struct Dc6TileRow {
  std::size_t first = 0;
  std::size_t end = 0;
  int height = 0;
};

// How StreamDc6ToPictures converts a DC6 file, chosen from its block headers
// before any pixel stream is read (the notice of directions left out is
// printed on the way); `path` says which way, and why.
struct Dc6ToPicturesPlan {
  Dc6FileFacts facts;
  TileLayoutDC6 layout;  // of a tiled file
  std::vector<Dc6TileRow> rows;  // of a tiled file that is streamed
  bool streamed = false;
  ConversionPath path;
};
Dc6ToPicturesPlan PlanDc6ToPictures(const RunSettings& state, ByteSource& input);
// Converts the DC6 file of `input` (the one planned) the way `plan` chose.
void ConvertPlannedDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteSource& input,
                                 const Dc6ToPicturesPlan& plan);

// -width lays out a tiled DC6 file's joined picture and nothing else. Where it
// cannot apply, one line says so: for the whole run when -sheet, -gif or
// -aseprite is given (no input gets a joined picture then), else for input
// `name` (not a tiled DC6 file), with `because` saying what the input is.
void NoticeWidthIgnoredForRun(const RunSettings& state);
void NoticeWidthIgnoredFor(const RunSettings& state, const std::string& name, const char* because);

}  // namespace tilecast
