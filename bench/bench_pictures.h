// Deterministic pictures for the benchmarks, and a run-length PCX encoder of
// the kind image editors use (tilecast's own writer never forms runs).
#pragma once

#include <cstdint>

#include "common/state.h"

namespace tilecast::bench {

// About 40 % flat background (colour 0), smooth gradients, noise and filled shapes.
ImageBuffer NaturalPicture(int width, int height);

// Shapes on a transparent (colour 0) background that covers most of the picture.
ImageBuffer SpritePicture(int width, int height);

// Every pixel 192 or above: each one needs an escape code in PCX.
ImageBuffer EscapedPicture(int width, int height);

// Transparent (0) and visible pixels alternating: the most codes per pixel in DC6.
ImageBuffer AlternatingPicture(int width, int height);

// A whole PCX file whose runs join equal neighbours, as other writers make them.
Bytes EncodeRunLengthPcx(const ImageBuffer& picture);

}  // namespace tilecast::bench
