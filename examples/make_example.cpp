// Writes the bundled example files into FOLDER (examples/): sprite.pcx, a
// 300 x 200 sprite as an 8-bit run-length PCX picture of the kind image editors write.
// Usage: make_example [--check] FOLDER
#include "fixtures/generated_files.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"

int main(int argc, char** argv) {
  using namespace tilecast::fixtures;
  const GeneratedFiles files = {
      {"sprite.pcx", RunLengthPcx(ExampleSprite())},
  };
  return WriteOrCheck(argc, argv, files);
}
