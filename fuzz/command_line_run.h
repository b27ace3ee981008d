// Whole runs of the program for the command-line fuzz targets: the files are
// written into a scratch folder, RunTilecast converts them there through the
// real output path, and the folder is checked and emptied after each run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace tilecast::fuzzing {

// One folder for the process, made on first use.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tilecast-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(ScratchFolder() / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Runs tilecast with `options` and the scratch folder's file `input`. A run
// that exits 0 must have written `expected_output`; whatever the run's end,
// no hidden file may be left behind. The folder is emptied after.
inline void RunAndCheck(const std::vector<std::string>& options, const std::string& input,
                        const std::string& expected_output) {
  std::vector<std::string> arguments = {"tilecast", "-q", "-maxpixels", std::to_string(kMaxFuzzPixels)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back((ScratchFolder() / input).string());
  std::vector<const char*> argv;
  for (const std::string& arg : arguments) argv.push_back(arg.c_str());
  ConversionState state;
  state.console = QuietConsole();
  state.error_console = QuietConsole();
  int status = 1;
  try {
    status = RunTilecast(state, static_cast<int>(argv.size()), argv.data());
  } catch (const FatalErrorReport&) {
  }
  if (status == 0 && !std::filesystem::exists(ScratchFolder() / expected_output)) __builtin_trap();
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder()))
    if (entry.path().filename().string().starts_with(".tilecast-")) __builtin_trap();
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder())) std::filesystem::remove_all(entry);
}

}  // namespace tilecast::fuzzing
