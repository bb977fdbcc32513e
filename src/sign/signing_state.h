// What signing reads and changes over a whole run: the settings, the
// station's directories (looked up once and kept open), the language table,
// the template files and the quote file as the run knows them, the BID mark,
// the record being handled, the count of signed messages, the console and
// the machine, and the buffers that one message after another reuses.
#ifndef PENMARK_SIGN_SIGNING_STATE_H_
#define PENMARK_SIGN_SIGNING_STATE_H_

#include <string>

#include "core/options.h"
#include "core/record.h"
#include "core/station_paths.h"
#include "pc/console.h"
#include "platform/change_watch.h"
#include "platform/folder.h"
#include "pc/machine.h"
#include "platform/replace.h"
#include "platform/settle.h"
#include "sign/bid_mark.h"
#include "sign/message.h"
#include "sign/plan.h"
#include "template/expand.h"
#include "template/language.h"
#include "template/quotes.h"
#include "template/template_files.h"

struct SigningState {
  SignerOptions options;
  // Where the station's files are, worked out once from the command line:
  // the program's folder as named (ends in "/", or empty for the current
  // folder), the mail folder in it, and where PENMARK.LNG and PENMARK.ORI
  // are ("" for the current folder).
  StationPaths paths = {"", "MAIL/", "", ""};
  // A dry run: every change is only pretended, and each message that would
  // change is shown as a diff in the log.
  bool dryRun = false;
  // Said on standard error once the terminal is given back: where a missing
  // file was looked for.
  std::string endNotice;
  // What the system tells of changes in the program's and the current
  // folder: the templates and PENMARK.ORI are looked at again only after one.
  ChangeWatch changes;
  // The folders of |paths|, opened once and kept.
  Folder programFolder;  // settings, templates, QUAYNET.DMS, PENMARK.BID
  Folder mailFolder;     // the message files
  Folder workFolder;     // PENMARK.LNG, PENMARK.ORI
  LanguageTable language = BuiltInLanguage();
  TemplateFiles templates;
  QuoteFile quotes;
  BidMark mark;            // the mark, ahead of PENMARK.BID while it is pending
  MarkJournal journal;     // PENMARK.JNL, once this run has signed a message
  DirectoryRecord record;  // the record being handled
  int signedCount = 0;     // SignedCount
  // What is left of the run's time for waiting on the host: for a message
  // it is writing to come to rest, for a file its new record names.
  int hostWaitMs = kSettleBudgetMs;
  // When the mail directory was modified before the run changed it, and
  // when the run last changed it itself (FileClockNs; 0: never). A change
  // of the run's own is no sign of the host.
  int64_t mailModifiedBeforeRunNs = 0;
  int64_t mailChangedByRunNs = 0;
  // When the run last found that the host had deleted a message it was
  // replacing, or put another file at its name (0: never): the host was at
  // work in the mail directory then, whatever the run changed there after.
  int64_t hostSeenInMailNs = 0;
  // A handled message is to be forwarded: one whose status is not 'H' and
  // whose record names a BBS.
  bool forwardPending = false;
  Console* console = nullptr;
  const Machine* machine = nullptr;

  // Reused from one message to the next (the buffer first: the message's
  // writer uses it until the message goes).
  std::string writeBuffer;  // what goes to a temporary file
  Message message;          // the message of the call

  SigningState() = default;
  SigningState(const SigningState&) = delete;
  SigningState& operator=(const SigningState&) = delete;
};

// Opens the program's directory, the mail directory in it and the current
// directory, once |paths| are set (in a dry run, only to
// pretend changes). One that cannot be opened is remembered: every file in
// it then fails as a file there would.
void OpenStation(SigningState* s);

// Removes what a run that was killed may have left: the temporary file in
// the mail directory (in any letter case) and the BID mark's temporary file.
// The journal of marks is settled after it (SettleMarkJournal).
// The mail directory's time of modification is taken first.
void RemoveLeftoverTemporaryFiles(SigningState* s);

// What the template codes read while the current record is signed.
TemplateContext TemplateContextOf(SigningState* s);
// What the passes read of the run while the current record is signed.
PassInputs PassInputsOf(SigningState* s);

#endif  // PENMARK_SIGN_SIGNING_STATE_H_
