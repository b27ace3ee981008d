// Files a run must not write over: another program's work that happens to
// bear the name of an output.
#pragma once

#include <string>

namespace tilecast {

// Refuses, before anything is written, when `json_name` is there and is not
// a tilecast manifest (an Aseprite export above all), or when
// `picture_name` is there and the JSON of its name is an Aseprite export:
// the export's own sheet. Says why and what to do.
void RefuseToReplaceForeignSheet(const std::string& json_name, const std::string& picture_name);

// Refuses, before anything is written, when `picture_name` is the sheet of
// the Aseprite export of its name beside it (NAME.json for NAME.png).
void RefuseToReplaceExportSheet(const std::string& picture_name);

// Refuses, before anything is written, when `aseprite_name` is there
// already: an Aseprite file may hold work that no DC6 file has.
void RefuseToReplaceAsepriteFile(const std::string& aseprite_name);

}  // namespace tilecast
