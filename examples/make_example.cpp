// Writes the bundled example files into FOLDER (examples/): sprite.pcx, a
// 300 x 200 sprite as an 8-bit run-length PCX picture of the kind image
// editors write, and beside it sprite.pal, its grey palette as -pal takes it
// (768 bytes, blue, green, red: a grey ramp reads the same in either order).
// Usage: make_example [--check] FOLDER
#include "fixtures/generated_files.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"

int main(int argc, char** argv) {
  using namespace tilecast::fixtures;
  const GeneratedFiles files = {
      {"sprite.pcx", RunLengthPcx(ExampleSprite(), GreyPalette())},
      {"sprite.pal", GreyPalette()},
  };
  return WriteOrCheck(argc, argv, files);
}
