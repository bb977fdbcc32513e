#include "run/driver.h"

#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/config_file.h"
#include "core/version.h"
#include "pc/console.h"
#include "pc/codepage.h"
#include "platform/folder.h"
#include "platform/identity.h"
#include "platform/lock.h"
#include "platform/settle.h"
#include "core/failure.h"
#include "platform/file.h"
#include "run/check.h"
#include "run/end_of_run.h"
#include "screen/alert.h"
#include "screen/frame.h"
#include "sign/bid_mark.h"
#include "sign/mail_files.h"
#include "sign/pipeline.h"
#include "sign/selection.h"

namespace {

// The status screen: the title frame over the whole screen, the log window
// inside it from row 9 to row 22, and the inside's row of the second rule.
constexpr int kFrameLeft = 1, kFrameTop = 1, kFrameRight = 80, kFrameBottom = 25;
constexpr int kLogLeft = 2, kLogTop = 9, kLogRight = 78, kLogBottom = 22;
constexpr int kSecondRuleRow = 22;  // of the frame's inside: screen row 23

// How long a run waits for another to end: changes of the clock's seconds.
constexpr int kLockWaitSeconds = 30;

// The alerts of reading the settings, in order.
void ShowNotices(Console* c, const std::vector<ConfigNotice>& notices) {
  for (const ConfigNotice& n : notices) {
    if (n.file.empty())
      AlertBox(c, n.title, n.text);
    else
      AlertUnreadableFile(c, n.file, n.text);
  }
}

// A station directory that is not there is said first, and alone: every
// other file of the run would only be missing because of it.
bool StationFolderMissing(RunState* run) {
  const std::string& dir = run->signing.paths.program;
  Folder probe;
  if (OpenFolder(dir, &probe) || !IsMissingFile(probe.error)) return false;
  run->signing.endNotice = "penmark: " + ControlsAsGlyphs(AbsoluteFolder(dir)) + ": no such directory\n";
  return true;
}

}  // namespace

bool TakeStationLock(RunState* run, FileLock* lock) {
  Console* c = run->signing.console;
  const std::string path = run->signing.paths.program + kStationLockName;
  // A dry run makes no lock file; without one no run holds the lock.
  lock->create = !run->signing.dryRun;
  int error = 0;
  LockResult r = TryLockFile(path, lock, &error);
  if (r == LockResult::kBusy) {
    // Which file, and whose run, where the system tells.
    const long holder = LockHolder(*lock);
    const std::string held = ControlsAsGlyphs(AbsoluteFolder(run->signing.paths.program)) +
                             kStationLockName + " is held" +
                             (holder > 0 ? " by process " + std::to_string(holder) : "");
    LogLine(c, "Waiting for another PENMARK run to end (" + held + ")...");
    Present(c);
    int changes = 0;
    uint8_t noted = Now(c).second;
    while (r == LockResult::kBusy && changes < kLockWaitSeconds && !StopRequested(c)) {
      while (KeyWaiting(c)) ReadKey(c);  // keys typed meanwhile never reach the host
      Idle(c);
      const uint8_t now = Now(c).second;
      if (now != noted) {
        ++changes;
        noted = now;
      }
      r = TryLockFile(path, lock, &error);
    }
    // The status screen is drawn where the waiting line stands.
    ClearScreen(c);
  }
  if (r == LockResult::kTaken || r == LockResult::kNoFile) return true;
  if (StopRequested(c)) return false;
  if (r == LockResult::kBusy)
    AlertBox(c, "Fatal Error:", "PENMARK is already running here.");
  else  // where (and who, when it is the user's rights that want)
    AlertBox(c, "Fatal Error:",
             std::string(kStationLockName) + " could not be locked: " + ErrorText(error) +
                 kLineBreak + "(in " + AbsoluteFolder(run->signing.paths.program) + ")");
  return false;
}

void HideCursor(Console* c) { c->cursorHidden = true; }

void PaintStatusScreen(Console* c, const SignerOptions& o) {
  GotoXY(c, 1, 1);
  WriteOptionLine(c, o.acd, "Auto Detect Callsign(s)");
  ConsoleWrite(c, "\r\n");

  if (!o.supCalls[0].empty()) {
    WriteOptionLine(c, true, o.acd ? "Other callsign(s) used: " : "Using callsign(s): ");
    for (const std::string& call : o.supCalls) ConsoleWrite(c, call + " ");
  } else {
    WriteOptionLine(c, false, "Other callsign(s) used: None.");
  }
  // (Seven callsigns of six characters fill the row: the cursor has gone on
  // to the next one, and the line break leaves that row empty.)
  ConsoleWrite(c, "\r\n");

  int active = 0;
  for (const NoSignEntry& row : o.noSign)
    if (!row.callsign.empty()) ++active;
  WriteOptionLine(c, active > 0, "");
  // The row ends with a line break of its own, then the empty row 5.
  ConsoleWrite(c, std::to_string(active) + "/30 NOSIGN calls active" + kLineBreak + "\r\n");

  WriteOptionLine(c, o.removeHostLine, "Remove QUAYNET-line       ");
  WriteOptionLine(c, o.niceRe, "Reply Line-out (Nice_Re)  ");
  ConsoleWrite(c, kLineBreak);
  WriteOptionLine(c, o.ackP, "Add '/Ack' to P-msg       ");
  WriteOptionLine(c, o.skip7Plus, "Skip 7Plus");
  ConsoleWrite(c, kLineBreak);
  WriteRule(c);
  GotoXY(c, 1, kSecondRuleRow);
  WriteRule(c);
}

namespace {

// The fatal end of a run without QUAYNET.DMS, and where it was looked for:
// in argument 0's directory too, when the run passed it over.
void ReportDirectoryMissing(RunState* run, int error) {
  SigningState& s = run->signing;
  if (error == kErrorNotRegular)
    AlertUnreadableFile(s.console, kDirectoryName, ErrorText(error));
  else
    AlertBox(s.console, "Fatal Error:", "'QUAYNET.DMS' not found!");
  if (!IsMissingFile(error)) return;
  const std::string station = AbsoluteFolder(s.paths.program);
  std::string where = ControlsAsGlyphs(station);
  if (!run->signing.paths.passedOver.empty()) {
    const std::string passed = AbsoluteFolder(run->signing.paths.passedOver);
    if (passed != station) where = ControlsAsGlyphs(passed) + " and " + where;
  }
  s.endNotice = std::string("penmark: looked for ") + kDirectoryName + " in " + where + "\n";
}

// Nothing is made in a directory that holds no QUAYNET.DMS, the lock file
// included: it is looked for first.
bool DirectoryThere(RunState* run) {
  std::string entry;
  bool exists = false;
  int error = 0;
  if (!FindEntry(run->signing.programFolder, kDirectoryName, &entry, &exists, &error)) {
    AlertUnreadableFile(run->signing.console, kDirectoryName, ErrorText(error));
    return false;
  }
  if (!exists) ReportDirectoryMissing(run, ENOENT);
  return exists;
}

// Whether |dir| is a station: it holds QUAYNET.DMS, in any letter case.
bool HoldsStation(const std::string& dir) {
  bool exists = false;
  int error = 0;
  return FileExists(dir + kDirectoryName, &exists, &error) && exists;
}

}  // namespace

bool OpenDirectoryScan(RunState* run, DirectoryScan* scan) {
  SigningState& s = run->signing;
  int error = 0;
  if (!OpenRecordReader(s.programFolder, kDirectoryName, kDirectoryRecordSize, &scan->reader, &error)) {
    ReportDirectoryMissing(run, error);
    return false;
  }
  scan->recordsAtStart = static_cast<uint64_t>(scan->reader.stamp.size) / kDirectoryRecordSize;
  scan->recordsRead = 0;
  return true;
}

namespace {

// How QUAYNET.DMS looks: the same file, whose records so far are where
// they were read (records added after them are no change); another file at
// its name, one that got shorter, or whose records moved (the host purged
// or compacted it); or one that cannot be looked at.
enum class DirectoryLook { kSame, kPurged, kFailed };

DirectoryLook LookAtDirectory(const SigningState& s, DirectoryScan* scan, FileStamp* now,
                              int* error) {
  FileFacts facts;
  if (!StatIn(s.programFolder, scan->reader.entry, &facts, error))
    return IsMissingFile(*error) ? DirectoryLook::kPurged : DirectoryLook::kFailed;
  *now = facts.stamp;
  if (now->id != scan->reader.stamp.id || MovedInPlace(&scan->reader, *now))
    return DirectoryLook::kPurged;
  return DirectoryLook::kSame;
}

// How often a run scans QUAYNET.DMS again from its start.
constexpr int kMaxRestarts = 2;

// A record of nothing but NUL bytes: DOSBox, for one, sets the file's new
// length before it writes the record's bytes.
bool Unwritten(const unsigned char* record) {
  for (size_t i = 0; i < kDirectoryRecordSize; ++i)
    if (record[i] != 0) return false;
  return true;
}

enum class RecordWait { kWritten, kLeft, kEndRun };

// The last record of QUAYNET.DMS holds nothing yet: when the host wrote
// QUAYNET.DMS a moment ago, its bytes are waited for (from the run's budget
// for waits); when they do not come, the scan ends before it, and the
// record is left for the next run.
RecordWait AwaitRecordBytes(RunState* run, DirectoryScan* scan) {
  SigningState& s = run->signing;
  Console* c = s.console;
  int error = 0;
  int64_t modified = 0;
  if (!ModifiedTime(s.programFolder, scan->reader.entry, &modified, &error)) {
    AlertUnreadableFile(c, kDirectoryName, ErrorText(error));
    return RecordWait::kEndRun;
  }
  // Long since written so: nothing to wait for.
  if (modified <= FileClockNs() - int64_t{kRecentWriteMs} * 1000000) return RecordWait::kLeft;
  Present(c);
  while (PauseForHost(&s.hostWaitMs)) {
    bool gone = false;
    if (!RereadLastRecord(&scan->reader, &gone)) {
      if (gone) return RecordWait::kLeft;  // cut off again: left for the next run
      AlertUnreadableFile(c, kDirectoryName, ErrorText(scan->reader.error));
      return RecordWait::kEndRun;
    }
    if (!Unwritten(scan->reader.buf.data() + scan->reader.pos - kDirectoryRecordSize))
      return RecordWait::kWritten;
  }
  if (StopRequested(c)) return RecordWait::kEndRun;
  KeepLog(c);
  LogLine(c, "The last record of QUAYNET.DMS is still being written by the host; left for the "
             "next run.");
  return RecordWait::kLeft;
}

}  // namespace

namespace {

// How the scan goes on after a look at QUAYNET.DMS: on as it was, again
// from a first record, to its normal end, or to a fatal end.
enum class Onward { kOn, kAgain, kDone, kFatal };

// After |look|: on as before; from the first record of the file now there
// (what was handled stays handled, by the run's own account, not by a
// mark that may have moved past records the run never saw); or, a third
// time in a run, or when it cannot be looked at, the fatal end.
Onward AfterLook(RunState* run, DirectoryScan* scan, DirectoryLook look, int error) {
  Console* c = run->signing.console;
  switch (look) {
    case DirectoryLook::kSame:
      return Onward::kOn;
    case DirectoryLook::kFailed:
      AlertUnreadableFile(c, kDirectoryName, ErrorText(error));
      return Onward::kFatal;
    case DirectoryLook::kPurged:
      break;
  }
  if (++scan->restarts > kMaxRestarts) {
    AlertBox(c, "Fatal Error:", "QUAYNET.DMS keeps changing.");
    return Onward::kFatal;
  }
  RescanWithMark(&run->signing.mark);
  return OpenDirectoryScan(run, scan) ? Onward::kAgain : Onward::kFatal;
}

// The end of the records: the host may have added some since they were
// read, or changed the file in place.
Onward AtTheEnd(RunState* run, DirectoryScan* scan) {
  if (scan->reader.error != 0) {
    AlertUnreadableFile(run->signing.console, kDirectoryName, ErrorText(scan->reader.error));
    return Onward::kFatal;
  }
  FileStamp now;
  int error = 0;
  const DirectoryLook look =
      scan->reader.changed ? DirectoryLook::kPurged : LookAtDirectory(run->signing, scan, &now, &error);
  const Onward onward = AfterLook(run, scan, look, error);
  if (onward != Onward::kOn) return onward;
  if (static_cast<uint64_t>(now.size) / kDirectoryRecordSize <= scan->recordsRead) return Onward::kDone;
  ResumeRecordReader(&scan->reader);
  return Onward::kAgain;
}

}  // namespace

bool ScanDirectory(RunState* run, DirectoryScan* scan) {
  SigningState& s = run->signing;
  Console* c = s.console;
  std::string callsign;
  for (;;) {
    const unsigned char* raw = NextRecord(&scan->reader);
    if (!raw) {
      const Onward onward = AtTheEnd(run, scan);
      if (onward == Onward::kAgain) continue;
      // A directory that could not be read to its end leaves messages unseen.
      if (onward == Onward::kFatal) return false;
      break;
    }
    if (StopRequested(c)) return false;
    const uint64_t index = scan->recordsRead++;
    if (Unwritten(raw) && NoRecordAfter(&scan->reader)) {
      switch (AwaitRecordBytes(run, scan)) {
        case RecordWait::kWritten:
          break;
        case RecordWait::kLeft:
          return !StopRequested(c);
        case RecordWait::kEndRun:
          return false;
      }
    }
    DecodeDirectoryRecord(raw, &s.record);
    // Records without a hit cost nothing more: no output, no allocation.
    if (!Selected(s.record, s.options)) continue;
    const SigningCalls calls = SigningCallsigns(s.record, s.options);
    FileStamp now;
    int error = 0;
    const Onward onward = AfterLook(run, scan, LookAtDirectory(s, scan, &now, &error), error);
    if (onward == Onward::kFatal) return false;
    if (onward == Onward::kAgain) continue;
    const int32_t number = s.record.number;
    const bool appended = index >= scan->recordsAtStart;
    for (size_t i = 0; i < calls.count; ++i) {
      callsign.assign(calls.calls[i]);
      switch (SignMessage(&s, number, callsign, RecordOrigin{appended, scan->reader.entry})) {
        case SignResult::kDone:
          break;
        case SignResult::kEndRun:
          // No forward after a run that ended at a message.
          run->forwardWhenDone = false;
          s.forwardPending = false;
          return false;
        case SignResult::kLeftForNextRun:
          return !StopRequested(c);
      }
    }
    // The forward line follows the pending forward, which only a handled
    // message changes; the operator sees each handled message at once.
    ShowForwardLine(c, run->forwardWhenDone, s.forwardPending);
    Present(c);
  }
  return !StopRequested(c);
}

int RunSigner(RunState* run) {
  SigningState& s = run->signing;
  Console* c = s.console;
  const Machine& p = *s.machine;
  const CommandLine line = ParseCommandLine(run->args);
  // What only writes to standard output fails with it.
  const auto written = [&p](int exitCode) { return p.outputError(p.ctx) != 0 ? 255 : exitCode; };
  switch (line.action) {
    case CommandLineAction::kWrongOption:
      p.writeErr(p.ctx, line.complaint);
      return 2;
    case CommandLineAction::kHelp:
      p.writeOut(p.ctx, HelpText());
      return written(0);
    case CommandLineAction::kFullHelp:
      p.writeOut(p.ctx, FullHelpText());
      return written(0);
    case CommandLineAction::kVersion:
      p.writeOut(p.ctx, std::string(kVersionLine) + "\n");
      return written(0);
    case CommandLineAction::kRun:
      break;
  }
  // A typo is said, before anything else in plain mode, below the status
  // screen in screen mode.
  run->argumentNotice = IgnoredArgumentsText(line);
  if (c->plain) {
    run->argumentNotice = run->plainModeNotice + run->argumentNotice;
    p.writeErr(p.ctx, run->argumentNotice);
    run->argumentNotice.clear();
  }
  // Where the station's files are, once for the whole run.
  s.paths = StationPathsOf(run->argv0, line.station, HoldsStation);
  // Root works as the station's user, before any of its files is opened.
  UserId owner = 0;
  int error = 0;
  if (!TakeStationOwner(run->signing.paths.program, &owner, &error)) {
    const std::string dir = run->signing.paths.program.empty() ? "." : run->signing.paths.program;
    const std::string said =
        owner == static_cast<UserId>(-1)
            ? dir + ": " + ErrorText(error)
            : "cannot work as " + UserName(owner) + ", the owner of " + dir + ": " + ErrorText(error);
    p.writeErr(p.ctx, run->argumentNotice + "penmark: " + ControlsAsGlyphs(said) + "\n");
    return 255;
  }
  // From here on a failure of rights names the user the run works as.
  NameWorkingUser(RunningUserName());
  run->forwardCommand = line.forwardCommand;
  run->forwardWhenDone = line.forwardWhenDone;
  if (line.check) return written(CheckStation(run));
  s.dryRun = line.dryRun;
  // A quiet run says nothing until there is something to say.
  c->holdLog = line.quiet && c->plain;

  // The attribute found at start is taken as light grey on black.
  run->savedTextAttr = 7;
  c->attr = 7;
  c->normalAttr = 7;
  HideCursor(c);
  // From here on every end passes through EndOfRun.
  p.startRun(p.ctx);

  SetWindow(c, 1, 1, kScreenColumns, kScreenRows);
  ClearScreen(c);
  OpenFramedWindow(c, kProgramTitle, kFrameLeft, kFrameTop, kFrameRight, kFrameBottom);
  s.signedCount = 0;
  if (StationFolderMissing(run)) return EndOfRun(run, 255);
  std::vector<ConfigNotice> notices;
  const bool configured = LoadConfig(run->signing.paths, &s.options, &s.language, &notices);
  ShowNotices(c, notices);
  // The command line's is the caller's own: it runs as given.
  if (!run->forwardCommand.empty()) {
    s.options.forwardCommand = run->forwardCommand;
    s.options.forwardRefusal.clear();
  }
  if (!configured || StopRequested(c)) return EndOfRun(run, 255);
  OpenStation(&s);
  if (!DirectoryThere(run)) return EndOfRun(run, 255);
  // Nothing is removed or written before the station is this run's alone.
  FileLock lock;
  if (!TakeStationLock(run, &lock)) return EndOfRun(run, 255);
  Failure failure;
  if (!LoadBidMark(s.programFolder, &s.mark, &failure)) {
    AlertUnreadableFile(c, kBidMarkName, failure.text);
    return EndOfRun(run, 255);
  }
  RemoveLeftoverTemporaryFiles(&s);
  // The marks that a killed run journaled reach PENMARK.BID (in a dry run,
  // only the mark the run goes on with).
  if (!SettleMarkJournal(s.programFolder, s.mailFolder, &s.mark, &failure)) {
    AlertBox(c, "Fatal Error:", failure.text);
    return EndOfRun(run, 255);
  }

  DirectoryScan scan;
  if (!OpenDirectoryScan(run, &scan)) return EndOfRun(run, 255);
  BeginScanWithMark(&s.mark);
  PaintStatusScreen(c, s.options);
  SetWindow(c, kLogLeft, kLogTop, kLogRight, kLogBottom);
  ShowForwardLine(c, run->forwardWhenDone, s.forwardPending);
  Present(c);  // the status screen is seen before the scan begins
  bool completed = ScanDirectory(run, &scan);
  CloseRecordReader(&scan.reader);
  // Marks that no replacement took along are written now, at every end.
  if (!FinishMarks(&s)) completed = false;
  const int exitCode = EndOfRun(run, completed ? 0 : 255);
  return s.dryRun ? written(exitCode) : exitCode;
}
