// PENMARK.CFG and the program's directories.
#ifndef PENMARK_CONFIG_CONFIG_FILE_H_
#define PENMARK_CONFIG_CONFIG_FILE_H_

#include <string>

#include "platform/files.h"
#include "run/run_state.h"

// The directory part of argument 0, ending in "/", or empty without a "/".
// The directory is never cut to the 255 bytes of the program's other
// strings: a shortened path would name another directory, so a program
// started from a deeper place keeps its whole directory.
std::string ProgramDirOf(const std::string& argv0);

// Sets programDir and mailDir, reads PENMARK.CFG from programDir into the
// options, checks them and loads the language table. Returns false on the
// configuration error that ends the run (after its alert boxes); a
// PENMARK.CFG or PENMARK.LNG that is there but cannot be read is one.
bool LoadConfig(RunState* run);

// The part of LoadConfig after the directories are set and the file is
// opened: reads the settings from |cfg| (nullptr when PENMARK.CFG could not
// be opened), makes the checks and loads the language table. A read that fails part-way through the file is a
// configuration error too: the settings after the failure are unknown.
bool LoadConfigFrom(RunState* run, TextReader* cfg);

// Applies one line of PENMARK.CFG to |options|.
void ApplyConfigLine(const std::string& line, SignerOptions* options);

#endif  // PENMARK_CONFIG_CONFIG_FILE_H_
