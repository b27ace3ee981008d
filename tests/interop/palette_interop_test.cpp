// The palette kinds known by name against the peers: a palette a peer wrote
// (Pillow an indexed PNG, GIMP its text export, #RRGGBB lines), and the same
// colours as a Photoshop .act, a Paint.NET .txt and a Lospec .hex, all give
// tilecast the colours the peer holds.
#include <gtest/gtest.h>

#include <random>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "interop/interop_support.h"
#include "support/fixtures.h"

namespace tilecast::testing {
namespace {

using PaletteInterop = PeerTest;

// The palette block of the PCX file a small DC6 file becomes with `-pal name`.
ByteList PaletteTilecastReads(ScratchFolder& folder, const std::string& name) {
  folder.Write("tile.dc6", ExpectedDc6(fixtures::PatternPicture(4, 3, 1), false, 0));
  const RunResult run = folder.Run({"tile.dc6", "-pal", name});
  EXPECT_EQ(run.exit_status, 0) << name << ":\n" << run.output;
  const ByteList pcx = folder.Read("tile.pcx");
  return ByteList(pcx.end() - 768, pcx.end());
}

std::string Lines(const ByteList& colours, const char* format) {
  std::string text;
  char line[32];
  for (std::size_t i = 0; i + 2 < colours.size(); i += 3) {
    std::snprintf(line, sizeof line, format, colours[i], colours[i + 1], colours[i + 2]);
    text += line;
  }
  return text;
}

TEST_P(PaletteInterop, NamedKindsReadAsThePeersPalette) {
  std::mt19937 random(21);
  for (const int count : {1, 48, 256}) {
    SCOPED_TRACE(std::to_string(count) + " colours");
    ByteList colours(3 * static_cast<std::size_t>(count));
    for (std::uint8_t& value : colours) value = static_cast<std::uint8_t>(random());
    ScratchFolder& folder = folder_;
    folder.Write("colours.rgb", colours);
    const std::string peer_file = peer() == "pillow" ? "peer.png" : "peer.hex";
    const RunResult wrote = folder.RunProgram({"/usr/bin/python3", kPeers, "write_palette", peer(), "colours.rgb",
                                               peer_file});
    ASSERT_EQ(wrote.exit_status, 0) << wrote.output;
    ByteList expected = colours;
    expected.resize(768, 0);  // entries past the palette's colours are black
    const ByteList peers = PaletteTilecastReads(folder, peer_file);
    EXPECT_EQ(peers, expected) << "the palette " << peer() << " wrote";

    ByteList act = colours;
    act.resize(768, 0);
    ByteList act_long = act;
    act_long.insert(act_long.end(), {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0xFF,
                                     0xFF});
    const std::string paint_net = ";paint.net Palette File\r\n" + Lines(colours, "FF%02X%02X%02X\r\n");
    const std::string hex = Lines(colours, "%02x%02x%02x\n");
    const std::pair<std::string, ByteList> kinds[] = {
        {"units.act", count == 256 ? act : act_long},
        {"long.act", act_long},
        {"units.txt", ByteList(paint_net.begin(), paint_net.end())},
        {"units.hex", ByteList(hex.begin(), hex.end())},
    };
    for (const auto& [name, file] : kinds) {
      folder.Write(name, file);
      EXPECT_EQ(PaletteTilecastReads(folder, name), peers) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PaletteInterop, ::testing::Values("pillow", "gimp"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tilecast::testing
