// The shape every picture reader takes: the header read first, then the
// pixels handed out top row first, a strip of rows at a time, so that a
// conversion never needs the whole picture in memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "common/state.h"

namespace tilecast {

// What a reader learned from the file's header, before any pixel is decoded.
struct PictureInfo {
  enum class Kind {
    kIndexed,     // one byte a pixel: a colour index
    kTruecolour,  // four bytes a pixel: red, green, blue, alpha
  };

  int width = 0;
  int height = 0;
  Kind kind = Kind::kIndexed;

  // The colours the file gives its indices, red-green-blue; entries the file
  // lacks are black. Unset for indexed files that carry no colours.
  bool has_palette = false;
  Palette palette{};

  // A truecolour picture whose alpha tells transparent pixels from opaque
  // ones (an alpha channel or plane, or a PNG's transparent colour key).
  bool has_alpha = false;

  // Per-entry opacity of an indexed picture (255 where the file says nothing).
  std::array<std::uint8_t, 256> alpha = [] {
    std::array<std::uint8_t, 256> opaque{};
    opaque.fill(255);
    return opaque;
  }();

  // Bytes of one decoded row.
  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * (kind == Kind::kIndexed ? 1u : 4u);
  }
};

// Hands out one picture's rows in order, top row first.
class PictureSource {
 public:
  virtual ~PictureSource() = default;

  virtual const PictureInfo& Info() const = 0;

  // Decodes the next `rows` rows into `out`, which holds exactly
  // rows * Info().RowBytes() bytes. Ends the run through FatalError when the
  // file turns out bad part-way; rows already handed out stay valid.
  virtual void ReadRows(std::span<std::uint8_t> out, int rows) = 0;
};

}  // namespace tilecast
