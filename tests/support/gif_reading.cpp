/*
 * Decodes a GIF from memory through giflib and copies what tests compare into a plain structure.
 * DecodeGif opens the file with a read callback, lets giflib load it whole, then takes the size
 * and colours before ReadFrames, which checks each frame against that size. The first fault ends
 * the reading and leaves the read flag false.
 */
#include "support/gif_reading.h"

#include <algorithm>

namespace tilecast::testing {
namespace {

struct ReadPosition {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

int ReadFromBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* position = static_cast<ReadPosition*>(gif->UserData);
  // Near the end the callback hands over what is left: with 4 bytes remaining, a request for 10
  // returns 4 and the next returns 0.
  const std::size_t taken = std::min(position->bytes->size() - position->at, static_cast<std::size_t>(count));
  std::copy_n(position->bytes->data() + position->at, taken, out);
  position->at += taken;
  return static_cast<int>(taken);
}

bool IsLoop(const ExtensionBlock& block) {
  // The length is tested before the text, because the comparison reads exactly 11 bytes from the
  // block.
  return block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
         std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0";
}

void ReadFrames(GifFileType* gif, ReadGif& read) {
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& place = image.ImageDesc;
    // This comes before the copy below, so each stored frame has exactly width times height
    // indices.
    if (place.Left != 0 || place.Top != 0 || place.Width != read.width || place.Height != read.height) {
      read.fault = "frame " + std::to_string(i) + " does not cover the picture";
      return;
    }
    read.frames.emplace_back(image.RasterBits, image.RasterBits + place.Width * place.Height);
    GraphicsControlBlock control{};
    // giflib reports an error when the frame has no graphics control block. The frame's indices
    // are already stored by then, so after this fault there is one frame more than there are
    // controls.
    if (DGifSavedExtensionToGCB(gif, i, &control) != GIF_OK) {
      read.fault = "frame " + std::to_string(i) + " has no control block";
      return;
    }
    read.controls.push_back(control);
    read.loops = read.loops || std::any_of(image.ExtensionBlocks, image.ExtensionBlocks + image.ExtensionBlockCount,
                                           IsLoop);
  }
  // Reached when no frame had a fault, which includes a file without frames.
  read.read = true;
}

}  // namespace

ReadGif DecodeGif(const std::vector<std::uint8_t>& file) {
  ReadPosition position{&file};
  ReadGif read;
  int error = 0;
  GifFileType* gif = DGifOpen(&position, ReadFromBytes, &error);
  if (gif == nullptr) {
    read.fault = GifErrorString(error);
    return read;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    read.fault = GifErrorString(gif->Error);
  } else {
    read.width = gif->SWidth;
    read.height = gif->SHeight;
    if (gif->SColorMap != nullptr)
      for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        read.colours.insert(read.colours.end(), {c.Red, c.Green, c.Blue});
      }
    ReadFrames(gif, read);
  }
  // Closing frees giflib's images and colour map, so everything the result needs has been copied
  // by now.
  DGifCloseFile(gif, &error);
  return read;
}

}  // namespace tilecast::testing
