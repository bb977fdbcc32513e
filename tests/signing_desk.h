// Signing in process: a station directory with MAIL/ in a temporary
// directory, a fake machine, a plain console on it, and a run state that
// uses them all, with the program's files in the directory.
#ifndef PENMARK_TESTS_SIGNING_DESK_H_
#define PENMARK_TESTS_SIGNING_DESK_H_

#include <string>

#include "fake_machine.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "run/run_state.h"
#include "temp_dir.h"

struct SigningDesk {
  TempDir dir;
  FakeMachine m;
  Console c;
  RunState run;  // programDir is |dir|, mailDir its MAIL/
  SigningDesk();
};

// Writes |bytes| to |path| and opens it as |in|; false when it cannot be opened.
bool OpenWrittenText(const std::string& path, const std::string& bytes, TextReader* in);

// The whole text of a finished scratch file.
std::string ScratchText(const ScratchFile& s);

#endif  // PENMARK_TESTS_SIGNING_DESK_H_
