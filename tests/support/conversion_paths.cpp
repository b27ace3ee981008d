/*
 * Runs one conversion with its output folder in memory and returns the console text and the
 * committed files as a comparable outcome. The three public functions differ only in how the input
 * arrives and which converter they pick; each hands that choice as a callback to one shared
 * runner, which builds the state, turns errors into console text and collects the results. Because
 * failures end up in the outcome too, two paths can be compared even when both fail.
 */
#include "support/conversion_paths.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "common/byte_source.h"
#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/output_folder.h"
#include "convert/dc6_to_picture.h"
#include "convert/picture_to_dc6.h"
#include "convert/sprite_convert.h"
#include "dc6/dc6.h"
#include "fixtures/exact_pieces.h"
#include "pcx/palette.h"
#include "support/console_capture.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"

namespace tilecast::testing {
namespace {

// Output files that fail as a full disk would: at creation, or after some bytes.
class FailingFolder final : public OutputFolder {
 public:
  // Both arguments are held by reference, so they must outlive the folder.
  FailingFolder(MemoryFolder& kept, const ConversionSetup& setup) : kept_(kept), setup_(setup) {}
  std::unique_ptr<OutputFile> Create(const std::string& name, std::uint64_t size_hint) override {
    // Creation failure is tested first, so it wins when both failure settings are given.
    if (setup_.fail_create) FatalError("Cannot write %s\n", name.c_str());
    if (setup_.fail_after < 0) return kept_.Create(name, size_hint);
    return std::make_unique<FailingFile>(name, static_cast<std::uint64_t>(setup_.fail_after));
  }

 private:
  class FailingFile final : public OutputFile {
   public:
    FailingFile(std::string name, std::uint64_t room) : OutputFile(4096), name_(std::move(name)), room_(room) {}
    void Commit() override { Flush(); }

   protected:
    // Bytes that fit are only counted against the room, not stored, so such a file never reaches
    // the kept folder. With room 100, 10 bytes at position 90 pass, while 11 bytes there end in
    // the error.
    void WriteAt(std::uint64_t position, ByteView bytes) override {
      if (position + bytes.size() > room_) FatalError("Cannot write %s\n", name_.c_str());
    }

   private:
    std::string name_;
    std::uint64_t room_;
  };

  MemoryFolder& kept_;
  const ConversionSetup& setup_;
};

ConversionOutcome Run(const ConversionSetup& setup,
                      const std::function<void(const ConversionState&)>& convert) {
  ConsoleCapture capture;
  std::FILE* console = capture.file();
  MemoryFolder files;
  FailingFolder folder(files, setup);
  {
    // The inner block destroys the state before the console and the files are read.
    ConversionState state;
    state.console = console;
    state.output_folder = &folder;
    state.transparency = setup.transparency;
    state.transcol = setup.transcol;
    state.picture_format = setup.picture_format;
    state.sheet = setup.sheet;
    state.palette = DefaultPalette();
    state.arg_list = {"tilecast", setup.input_name};
    state.arg_count = 2;
    try {
      convert(state);
    } catch (const FatalErrorReport& error) {
      // The report goes to the captured console, and files committed before the error still count
      // in the outcome. Other exception types pass through to the caller.
      PrintFatalReport(console, error);
    } catch (const std::bad_alloc&) {
      PrintFatalReport(console, FatalErrorReport("Not enough memory\n"));
    }
  }
  return ConversionOutcome{capture.Text(), files.Files()};
}

// Judges by the last character alone: "art.dc6" is true, "art.pcx" false. The empty check comes
// first because back() on an empty string is undefined.
bool IsDc6(const ConversionSetup& setup) { return !setup.input_name.empty() && setup.input_name.back() == '6'; }

}  // namespace

ConversionOutcome ConvertWholePicture(const std::vector<std::uint8_t>& input, const ConversionSetup& setup) {
  return Run(setup, [&](const ConversionState& state) {
    // The sheet setting picks a converter only for DC6 input.
    if (IsDc6(setup) && setup.sheet)
      ConvertSpriteDC6(state, setup.input_name, input);
    else if (IsDc6(setup))
      ConvertDc6ToPictures(state, setup.input_name, input);
    else
      ConvertLoadedPictureToDc6(state, setup.input_name, input);
  });
}

ConversionOutcome ConvertStreamed(const std::vector<std::uint8_t>& input, const ConversionSetup& setup) {
  return Run(setup, [&](const ConversionState& state) {
    // Each piece in an allocation of its own: a read past one is a sanitizer report.
    fixtures::ExactPieceSource source(input);
    if (IsDc6(setup)) {
      StreamDc6ToPictures(state, setup.input_name, source);
    } else {
      StreamPictureToDc6(state, setup.input_name, source, setup.code_piece);
    }
  });
}

ConversionOutcome ConvertFileStreamed(const std::string& file_name, const ConversionSetup& setup,
                                      std::uint64_t& bytes_read) {
  // Stays 0 when opening or converting fails, since the count is taken only after the converter
  // returns.
  bytes_read = 0;
  return Run(setup, [&](const ConversionState& state) {
    const std::unique_ptr<FileWindow> window = FileWindow::Open(file_name);
    // Raised inside the callback so that the runner catches it and a missing file becomes console
    // text.
    if (!window) FatalError("File not found %s\n", file_name.c_str());
    if (IsDc6(setup))
      StreamDc6ToPictures(state, setup.input_name, *window);
    else
      StreamPictureToDc6(state, setup.input_name, *window, setup.code_piece);
    bytes_read = window->BytesRead();
  });
}

}  // namespace tilecast::testing
