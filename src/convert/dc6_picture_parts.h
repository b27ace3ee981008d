// The parts of the DC6-to-picture direction that the whole-file and the
// streamed conversions share, so that the two write the same files and lines
// and cannot drift apart: they differ only in where a block's stream is read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "dc6/dc6.h"

namespace tilecast {

// The notice that only the first of a file's directions is converted (none for one direction).
void NoticeOtherDirectionsDC6(const RunSettings& state, int directions, int frames);

// Block `index` of the first direction.
using SelectDc6Block = std::function<Dc6Block(std::size_t index)>;

// Writes each block of the DC6 file `input_name`, of termination bytes
// `termination`, as a picture of its own, name-000.pcx, name-001.pcx, ...
// in the run's picture format, through one reused frame buffer. `sizes` holds
// every block's width and height, checked against the limits before the first
// frame is written.
void WriteFramesDC6(const RunSettings& state, const std::string& input_name, const std::array<int, 4>& termination,
                    const std::vector<Dc6BlockFacts>& sizes, const SelectDc6Block& select);

// Refuses, before memory is spent on it, a joined picture that the picture
// format or the pixel limit cannot take (an empty one counts as one pixel).
void CheckJoinedPictureDC6(const RunSettings& state, const std::string& input_name, const TileLayoutDC6& layout);

// The lines that end a joined picture's conversion, which wrote `output_name`.
void PrintJoinedPictureDC6(const RunSettings& state, const std::string& output_name, int width, int height);

}  // namespace tilecast
