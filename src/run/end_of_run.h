// The one end of every run: the summary, the final alert, the forward
// command, the console given back.
#ifndef PENMARK_RUN_END_OF_RUN_H_
#define PENMARK_RUN_END_OF_RUN_H_

#include <string>
#include <string_view>

#include "run/run_state.h"

// Runs the end-of-run steps once and returns |exitCode|, the code with which
// the process ends. A second call does nothing but return the code.
int EndOfRun(RunState* run, int exitCode);

// Hands |keys| to the host: to the forward command of the settings, or
// without one into the input queue of the terminal that reads next; false
// with the reason, which says what to do, when they cannot be delivered.
bool StuffKeys(RunState* run, std::string_view keys, std::string* reason);

// Shows the cursor again.
void ShowCursor(Console* c);

#endif  // PENMARK_RUN_END_OF_RUN_H_
