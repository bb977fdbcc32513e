// The program's main sequence: start-up, the status screen, the scan of the
// host's message directory and the normal end.
#ifndef PENMARK_RUN_DRIVER_H_
#define PENMARK_RUN_DRIVER_H_

#include "platform/files.h"
#include "run/run_state.h"

// Runs the whole program on |run| (argv0, args, console and platform filled
// in) and returns the exit code. Every end after start-up goes through EndOfRun.
int RunSigner(RunState* run);

// Hides the cursor for the run.
void HideCursor(Console* c);

// Draws the status screen at the top-left of the frame's inside.
void PaintStatusScreen(RunState* run);

// One pass over QUAYNET.DMS; false when the run is to end with exit code 255
// (signing aborted, or a terminating signal).
bool ScanDirectory(RunState* run, RecordReader* directory);

#endif  // PENMARK_RUN_DRIVER_H_
