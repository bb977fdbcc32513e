// Signing in process: a station directory with MAIL/ in a temporary
// directory, a fake machine, a plain console on it, and a signing that uses
// them all, with the program's files in the directory.
#ifndef PENMARK_TESTS_SIGNING_DESK_H_
#define PENMARK_TESTS_SIGNING_DESK_H_

#include <string>

#include "fake_machine.h"
#include "pc/console.h"
#include "platform/replace.h"
#include "platform/text_reader.h"
#include "sign/signing_state.h"
#include "temp_dir.h"

struct SigningDesk {
  TempDir dir;
  ScopedChdir cd{dir.path};  // the current directory too, for PENMARK.ORI
  FakeMachine m;
  Console c;
  SigningState signing;  // programDir is |dir|, mailDir its MAIL/, the station open
  SigningDesk();
  // The log so far, as standard output has it once it is written out.
  const std::string& Out();
};

// Writes |bytes| to |path| and opens it as |in|; false when it cannot be opened.
bool OpenWrittenText(const std::string& path, const std::string& bytes, TextReader* in);

// The whole finished text of a store.
std::string StoredText(const TextStore& s);

#endif  // PENMARK_TESTS_SIGNING_DESK_H_
