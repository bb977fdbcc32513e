// --check: a look at the station's files that changes nothing, takes no
// lock and lists each finding on standard output, one a line, as
// "FILE:LINE: error: text" or "FILE:LINE: warning: text".
#ifndef PENMARK_RUN_CHECK_H_
#define PENMARK_RUN_CHECK_H_

#include <string>
#include <vector>

#include "config/config_check.h"
#include "platform/folder.h"
#include "run/run_state.h"

// The findings of the station of |run| (argv0 and the signing's work folder
// set), in this order: PENMARK.CFG as CheckConfigFile sees it; PENMARK.LNG
// (unreadable, or too short for its table); PENMARK.BID (unreadable); MAIL
// (missing, or not writable by the running user); QUAYNET.DMS (missing,
// unreadable, or not of whole records) and each message that a run would
// read now (unreadable, left as it is, or a "/FILE" whose templates are not
// there), with the run's own selection, mark and directive rules; the
// templates that the settings name or that those messages would be signed
// with (unreadable, neither of a configured pair there, a code that is no
// code, text that looks like UTF-8 read as code page 437); PENMARK.ORI
// (unreadable, missing while a template uses %O, text that looks like UTF-8).
// Errors are what makes a run fail, stop or sign what the station did not
// want; warnings what may be meant.
std::vector<Problem> StationProblems(RunState* run);

// What keeps the running user from replacing the message |entry| of |mail|
// (shown as |mailDir| + entry), or with |entry| empty any message of |mail|:
// a mail directory it cannot create files in, a message it cannot read.
void MessageReplaceProblems(const Folder& mail, const std::string& mailDir,
                            const std::string& entry, std::vector<Problem>* problems);

// Writes the findings to standard output; the exit code: 1 when one of
// them is an error, else 0.
int CheckStation(RunState* run);

#endif  // PENMARK_RUN_CHECK_H_
