// --check: a look at the station's files that changes nothing, takes no
// lock and lists each problem on standard output, one a line.
#ifndef PENMARK_RUN_CHECK_H_
#define PENMARK_RUN_CHECK_H_

#include <vector>

#include "config/config_check.h"
#include "run/run_state.h"

// The problems of the station of |run| (argv0 and the signer's currentDir
// set): PENMARK.CFG as CheckConfigFile sees it, then every header or
// signature file that a SUPCALL callsign, a NOSIGN row's file base or the
// 7PLUSSIGN base names and that is not there, a PENMARK.LNG too short for
// its table, a missing PENMARK.ORI, an unreadable PENMARK.BID, a missing
// QUAYNET.DMS or one that does not hold whole records, and a missing MAIL.
std::vector<Problem> StationProblems(RunState* run);

// Writes the problems to standard output; the exit code: 0 when there
// were none, else 1.
int CheckStation(RunState* run);

#endif  // PENMARK_RUN_CHECK_H_
