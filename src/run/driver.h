// The program's main sequence: start-up, the status screen, the scan of the
// host's message directory and the normal end.
#ifndef PENMARK_RUN_DRIVER_H_
#define PENMARK_RUN_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options.h"
#include "core/record.h"
#include "platform/record_reader.h"
#include "run/run_state.h"

// Runs the whole program on |run| (argv0, args, console and platform of the
// signing filled in) and returns the exit code. Every end after start-up goes
// through EndOfRun.
int RunSigner(RunState* run);

// Hides the cursor for the run.
void HideCursor(Console* c);

// Draws the status screen at the top-left of the frame's inside.
void PaintStatusScreen(Console* c, const SignerOptions& o);

// QUAYNET.DMS as a scan reads it: the records it held when the scan began
// (a record past them is one the host added meanwhile), the records read
// since, and how often the scan began again.
struct DirectoryScan {
  RecordReader reader;
  uint64_t recordsAtStart = 0;
  uint64_t recordsRead = 0;
  int restarts = 0;
};

// Opens QUAYNET.DMS of the program's directory for a scan from its first
// record. False, after its alert, when it cannot be opened.
bool OpenDirectoryScan(RunState* run, DirectoryScan* scan);

// One pass over QUAYNET.DMS. Before each message is signed, after each read
// and at the end, a QUAYNET.DMS that became shorter, another file at its
// name (the host purged it) or one whose records moved in place (the host
// compacted it) is scanned again from its first record, and every own
// message of it that this run has not handled and the mark it began with
// does not cover is signed; a third time in a run is a fatal end. Records
// added past the end are read on.
// False when the run is to end with exit code 255 (signing ended the run, a
// stop request, or QUAYNET.DMS could not be read); true when the scan came to
// the end of the records, or to a message that the host is writing.
bool ScanDirectory(RunState* run, DirectoryScan* scan);

// The lock file that keeps a second run off the station; never removed.
constexpr char kStationLockName[] = "PENMARK.LCK";

struct FileLock;
// Takes the station's lock, waiting up to 30 seconds for another run to end
// (said once in the log). False, after its alert (or on a stop request),
// when the run is to end with exit code 255.
bool TakeStationLock(RunState* run, FileLock* lock);

#endif  // PENMARK_RUN_DRIVER_H_
