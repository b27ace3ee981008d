/*
 * Lets a test fill a temporary folder with files, run the built binary there and look at what came
 * out. Write and WriteText put the input in place, Run puts TILECAST_BINARY in front of the
 * arguments and hands over to RunProgram, and Read, Names and Entries fetch the results. Names go
 * through PathOf on the way in and Utf8Name on the way out. Write and Read throw when a file
 * cannot be opened, while a nonzero exit comes back in the RunResult for the test to judge.
 */
#include "support/run_binary.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tilecast::testing {

std::filesystem::path PathOf(const std::string& utf8_name) {
  // The char8_t copy is what tells the path constructor that the bytes are UTF-8.
  return std::filesystem::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

ScratchFolder::~ScratchFolder() {
  // Both calls take an error code, so a failed clean-up does not throw out of the destructor. The
  // owner's rights come back first, because a test may have taken them from the folder and its
  // entries could not be deleted without them.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Opens a file by its path in every system's own form of the name (a wide
// one on Windows, where the C runtime's narrow names are in the ANSI code page).
std::FILE* OpenPath(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace

void ScratchFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::FILE* out = OpenPath(*this / name, true);
  if (out == nullptr) throw std::runtime_error("cannot write " + name);
  // An empty file has no storage to hand to fwrite.
  const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), out);
  // fclose comes first in the condition so that the stream is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only here.
  if (std::fclose(out) != 0 || written != bytes.size()) throw std::runtime_error("cannot write " + name);
}

void ScratchFolder::WriteText(const std::string& name, const std::string& text) const {
  Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::map<std::string, std::string> ScratchFolder::Entries(const std::string& folder) const {
  std::map<std::string, std::string> entries;
  const std::filesystem::path root = folder.empty() ? std::filesystem::path(path_) : *this / folder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Lexically: relative() would follow a link to its target's name.
    const std::string name = Utf8Name(entry.path().lexically_relative(root));
    // This test must precede the next one, since is_regular_file follows a link and would record
    // the target's bytes. Plain folders get no entry, but the files in them do.
    if (entry.is_symlink()) {
      entries[name] = "-> " + Utf8Name(std::filesystem::read_symlink(entry.path()));
    } else if (entry.is_regular_file()) {
      // Read starts from the scratch folder, not from root: with folder "out", the file out/a.png
      // is read as "out/a.png" and stored under "a.png".
      const std::vector<std::uint8_t> bytes = Read(Utf8Name(entry.path().lexically_relative(path_)));
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return entries;
}

std::vector<std::uint8_t> ScratchFolder::Read(const std::string& name) const {
  std::FILE* in = OpenPath(*this / name, false);
  if (in == nullptr) throw std::runtime_error("cannot read " + name);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(in);
  return bytes;
}

bool ScratchFolder::Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(Utf8Name(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ScratchFolder::Run(const std::vector<std::string>& args, const RunLimits& limits) const {
  std::vector<std::string> command = {TILECAST_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command, limits);
}

std::string ScratchFolder::RoundTrip(const std::string& name, const std::vector<std::string>& options) const {
  for (const char* extension : {".pcx", ".dc6"}) {
    std::vector<std::string> args = {name + extension};
    args.insert(args.end(), options.begin(), options.end());
    // On POSIX a run ended by a signal keeps exit_status -1, so it counts as failed too.
    if (const RunResult run = Run(args); run.exit_status != 0) {
      std::string command = "tilecast";
      for (const std::string& arg : args) command += " " + arg;
      return command + ": exit status " + std::to_string(run.exit_status) + ", signal " + std::to_string(run.signal) +
             "\n" + run.output;
    }
    // With the input gone, a .pcx found afterwards can only come from the second run.
    if (std::string(extension) == ".pcx") std::filesystem::remove(*this / (name + extension));
  }
  return "";
}

std::string Banner() {
  return "\ntilecast v" TILECAST_VERSION " - DC6 <-> PCX, PNG, sheets and Aseprite; GIF previews\n" + std::string(72, '=') + "\n";
}

std::string ErrorReport(const std::string& message, const std::string& detail) {
  // Nothing is put between message and detail, so a message followed by a detail line has to bring
  // its own line break.
  return "\n************ ERROR ************\n" + message + detail + "\n";
}

}  // namespace tilecast::testing
