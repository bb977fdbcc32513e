// PENMARK.CFG and the program's directories.
#ifndef PENMARK_CONFIG_CONFIG_FILE_H_
#define PENMARK_CONFIG_CONFIG_FILE_H_

#include <string>

#include "run/run_state.h"

// The directory part of argument 0, ending in "/", or empty without a "/".
std::string ProgramDirOf(const std::string& argv0);

// Sets programDir and mailDir, reads PENMARK.CFG from programDir into the
// options, checks them and loads the language table. Returns false on the
// configuration error that ends the run (after its alert boxes).
bool LoadConfig(RunState* run);

#endif  // PENMARK_CONFIG_CONFIG_FILE_H_
