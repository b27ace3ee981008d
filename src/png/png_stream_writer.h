// An 8-bit indexed PNG written as its rows come: each row filtered (None or
// Up, whichever a cheap estimate finds the more compressible) and deflated at
// once, the compressed bytes put out in IDAT chunks. Memory stays at a few
// rows and the engine's state, whatever the picture's size.
#pragma once

#include <cstdint>
#include <memory>

#include "common/output_sink.h"
#include "common/state.h"
#include "common/deflate_engine.h"

namespace tilecast {

class PngStreamWriter final : private zstream::CompressedSink {
 public:
  // Puts the signature, IHDR, `palette` (red-green-blue) as PLTE and, when
  // `transparent_index` is 0..255, a tRNS making that index fully transparent.
  // Width and height must be 1 to the format's largest side.
  PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette, int transparent_index,
                  zstream::Engine engine = zstream::DefaultEngine());
  ~PngStreamWriter() override;

  // The next `rows` rows, `stride` bytes apart in `pixels`.
  void TakeRows(ByteView pixels, int rows, int stride);

  // Ends the image data and puts IEND; every row must have been given.
  void Finish();

 private:
  void TakeCompressed(ByteView bytes) override;
  void FilterRow(const std::uint8_t* row);
  void CompressPending(bool finish);
  void PutIdat();

  OutputSink& out_;
  std::size_t width_;
  int height_;
  int rows_taken_ = 0;
  std::unique_ptr<zstream::Deflater> deflater_;
  Bytes previous_row_;  // the row above, unfiltered; all zero above the first row
  Bytes pending_;       // filtered rows waiting for the deflater
  std::size_t pending_used_ = 0;
  Bytes idat_;  // compressed bytes of the IDAT chunk being filled
};

}  // namespace tilecast
