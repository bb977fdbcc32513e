// Everything one run of the signer holds: the settings, the directories, the
// language table, the current directory record, the count of signed messages,
// the console and the machine. Filled at start-up, passed to every step.
#ifndef PENMARK_RUN_RUN_STATE_H_
#define PENMARK_RUN_RUN_STATE_H_

#include <string>
#include <vector>

#include "config/options.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "run/record.h"
#include "template/language.h"

struct RunState {
  // Argument 0 (the program as started) and the arguments after it.
  std::string argv0;
  std::vector<std::string> args;

  SignerOptions options;
  std::string programDir;          // ends in "/", or empty for the current directory
  std::string mailDir = "MAIL/";   // programDir + "MAIL/" once the settings are loaded
  LanguageTable language = BuiltInLanguage();

  DirectoryRecord record;  // the record being handled
  // What PENMARK.BID holds (LoadBidMark), kept up to date by each replace.
  bool bidMarkPresent = false;
  std::string bidMark;
  int signedCount = 0;     // SignedCount
  uint8_t savedTextAttr = 7;

  Console* console = nullptr;
  const Platform* platform = nullptr;

  bool endOfRunDone = false;  // EndOfRun has run
};

#endif  // PENMARK_RUN_RUN_STATE_H_
