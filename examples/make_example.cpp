// Writes the bundled example files into FOLDER (examples/): sprite.pcx, a
// 300 x 200 sprite as an 8-bit run-length PCX picture of the kind image
// editors write, and beside it sprite.pal, its grey palette as -pal takes it
// (768 bytes, blue, green, red: a grey ramp reads the same in either order);
// walk.dc6, a sprite of two directions of four frames, and walk.png and
// walk.json, the sheet and manifest that `tilecast walk.dc6 -sheet -png -pal
// sprite.pal` writes for it (the README shows the sheet).
// Usage: make_example [--check] FOLDER
#include "common/console.h"
#include "common/output_folder.h"
#include "convert/sprite_convert.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/generated_files.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"

namespace {

using namespace tilecast;
using namespace tilecast::fixtures;

// The sheet and manifest of walk.dc6, as the program's -sheet conversion writes them.
GeneratedFiles SheetOfWalk(const ByteList& dc6) {
  ConversionState state;
  state.palette = ColoursOfPaletteFile(GreyPalette());
  state.palette_file = "sprite.pal";
  state.sheet = true;
  state.picture_format = "png";
  state.console = DiscardingConsole();
  MemoryFolder folder;
  state.output_folder = &folder;
  ConvertSpriteDC6(state, "walk.dc6", dc6);
  GeneratedFiles files;
  for (const char* name : {"walk.png", "walk.json"}) {
    const Bytes& bytes = folder.Files().at(name);
    files.emplace_back(name, ByteList(bytes.begin(), bytes.end()));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const ByteList walk = ExampleWalkDc6();
  GeneratedFiles files = {
      {"sprite.pcx", RunLengthPcx(ExampleSprite(), GreyPalette())},
      {"sprite.pal", GreyPalette()},
      {"walk.dc6", walk},
  };
  for (auto& file : SheetOfWalk(walk)) files.push_back(std::move(file));
  return WriteOrCheck(argc, argv, files);
}
