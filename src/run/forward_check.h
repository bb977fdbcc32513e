// What --check says of the forward: whether "/F" could hand it over on
// this machine as set up, whether the programs of the forward command are
// there, and whether PENMARK.CFG, which names a command that the run
// executes, is open to others.
#ifndef PENMARK_RUN_FORWARD_CHECK_H_
#define PENMARK_RUN_FORWARD_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/config_check.h"
#include "platform/folder.h"
#include "run/run_state.h"

// The findings, all of PENMARK.CFG (|cfgPath|, as the check names it), once
// the settings of |run| are read from it; |program| is the station's
// directory:
// - "/F" on the command line, no forward command, and this process could
//   not type into a terminal: the reason, as the run would give it;
// - a program of the forward command in force (--forward-command over
//   FORWARDCMD=) that a search of PATH does not find;
// - PENMARK.CFG holds a FORWARDCMD= with a command and is not the running
//   user's (or root's), or its group or others may write it: an error, as
//   the run then refuses the command.
std::vector<Problem> ForwardProblems(const RunState& run, const Folder& program,
                                     const std::string& cfgPath);

// The programs that `sh -c` would start by name for |command|: the first
// word of each of its commands (the line split at unquoted ";", "&", "|",
// "(", ")" and line ends), after reserved words and NAME=value assignments.
// Only a plain word (letters, digits and "._+-/@%,:") that is no builtin of
// the shell counts; one with quotes, expansions or redirections is not
// looked at.
std::vector<std::string> CommandPrograms(std::string_view command);

#endif  // PENMARK_RUN_FORWARD_CHECK_H_
