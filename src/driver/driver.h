// The run of the program: options, palette, then each input in the direction
// its name chooses.
#pragma once

#include "common/state.h"

namespace tilecast {

// The whole run; returns the exit status: 0 when every input converted.
// An error in one input is reported and the run goes on with the next; errors
// before the first input (refusals, the palette) leave as FatalErrorReport.
int RunTilecast(ConversionState& state, int argc, const char* const* argv);

// The exit status once everything is printed: `status`, or 1 when standard
// output lost a message (a full device), which is then
// reported on standard error.
int FinishStandardOutput(int status);

}  // namespace tilecast
