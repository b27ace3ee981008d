// The independent reader of Aseprite files the tests hold tilecast against:
// the npm package ase-parser, driven by the scripts in tests/interop/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/run_binary.h"

namespace tilecast::testing {

inline const std::string kAsePeerScript = std::string(TILECAST_SOURCE_DIR) + "/tests/interop/ase_peer.js";
inline const std::string kAseCompositeScript = std::string(TILECAST_SOURCE_DIR) + "/tests/interop/ase_composite.js";

// The folder holding node_modules/ase-parser, under the build folder,
// installed there on first use; nothing where Node, npm or the registry is missing.
inline std::optional<std::string> AsePeerModules(const ScratchFolder& folder) {
  const std::string modules = std::filesystem::path(TILECAST_BINARY).parent_path().string() + "/ase-peer";
  if (folder.RunProgram({"node", "--version"}).exit_status != 0) return std::nullopt;
  if (!std::filesystem::exists(modules + "/node_modules/ase-parser/package.json")) {
    RunLimits limits;
    limits.timeout_seconds = 120;
    const RunResult install = folder.RunProgram(
        {"npm", "install", "--no-save", "--no-audit", "--no-fund", "--prefix", modules, "ase-parser@0.0.19"}, limits);
    if (install.exit_status != 0) return std::nullopt;
  }
  return modules + "/node_modules";
}

}  // namespace tilecast::testing
