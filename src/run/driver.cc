#include "run/driver.h"

#include <string>

#include "config/command_line.h"
#include "config/config_file.h"
#include "platform/console.h"
#include "platform/lock.h"
#include "run/end_of_run.h"
#include "screen/alert.h"
#include "screen/frame.h"
#include "sign/pipeline.h"

namespace {

void WriteOut(RunState* run, const std::string& text) {
  if (run->platform && run->platform->writeOut) run->platform->writeOut(run->platform->ctx, text);
}

bool Selectable(const DirectoryRecord& r) { return r.status == 'H' || r.status == 'N'; }

// How long a run waits for another to end: changes of the clock's seconds.
constexpr int kLockWaitSeconds = 30;

}  // namespace

bool TakeStationLock(RunState* run, FileLock* lock) {
  Console* c = run->console;
  const std::string path = run->programDir + kStationLockName;
  int error = 0;
  LockResult r = TryLockFile(path, lock, &error);
  if (r == LockResult::kBusy) {
    LogLine(c, "Waiting for another PENMARK run to end...");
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
  if (r == LockResult::kTaken) return true;
  if (StopRequested(c)) return false;
  if (r == LockResult::kBusy)
    AlertBox(c, "Fatal Error:", "PENMARK is already running here.");
  else
    AlertBox(c, "Fatal Error:",
             std::string(kStationLockName) + " could not be locked: " + ErrorText(error));
  return false;
}

void HideCursor(Console* c) { c->cursorHidden = true; }

void PaintStatusScreen(RunState* run) {
  Console* c = run->console;
  const SignerOptions& o = run->options;
  GotoXY(c, 1, 1);
  WriteOptionLine(c, o.acd, "Auto Detect Callsign(s)");
  ConsoleWrite(c, "\r\n");

  if (!o.supCalls[0].empty()) {
    WriteOptionLine(c, true, o.acd ? "Other callsign(s) used: " : "Using callsign(s): ");
    for (const std::string& call : o.supCalls) ConsoleWrite(c, call + " ");
  } else {
    WriteOptionLine(c, false, "Other callsign(s) used: None.");
  }
  // Seven callsigns of six characters fill the row exactly and the cursor has
  // already gone on to the next one; a second line break would push the rest
  // of the status screen a row down, onto the log window.
  if (c->cursorX != 1) ConsoleWrite(c, "\r\n");

  int active = 0;
  for (const NoSignEntry& row : o.noSign)
    if (!row.callsign.empty()) ++active;
  WriteOptionLine(c, active > 0, "");
  ConsoleWrite(c, std::to_string(active) + "/30 NOSIGN calls active\n\r\r\n");

  WriteOptionLine(c, o.removeHostLine, "Remove QUAYNET-line       ");
  WriteOptionLine(c, o.niceRe, "Reply Line-out (Nice_Re)  ");
  ConsoleWrite(c, "\n\r");
  WriteOptionLine(c, o.ackP, "Add '/Ack' to P-msg       ");
  WriteOptionLine(c, o.skip7Plus, "Skip 7Plus");
  ConsoleWrite(c, "\n\r");
  WriteRule(c);
  GotoXY(c, 1, 22);
  WriteRule(c);
}

std::vector<std::string> SigningCallsigns(const DirectoryRecord& r, const SignerOptions& o) {
  std::vector<std::string> calls;
  // A record without a sender names no operator of the station.
  const std::string sender = FieldText(r.fromCall);
  if (sender.empty() || !Selectable(r)) return calls;
  if (o.acd && sender == BidCall(r) && !FlagExcluded(r)) calls.push_back(sender);
  if (!o.supCalls[0].empty())
    for (const std::string& call : o.supCalls)
      if (sender == call) calls.push_back(call);
  return calls;
}

bool ScanDirectory(RunState* run, RecordReader* directory) {
  Console* c = run->console;
  unsigned char raw[kDirectoryRecordSize];
  while (ReadRecord(directory, raw)) {
    if (StopRequested(c)) return false;
    DecodeDirectoryRecord(raw, &run->record);
    const int32_t number = run->record.number;
    const std::vector<std::string> calls = SigningCallsigns(run->record, run->options);
    for (const std::string& call : calls)
      if (SignMessage(run, number, call) == SignResult::kEndRun) return false;
    ShowForwardLine(c, run->options);
    // The operator sees each handled message at once; records without a hit
    // cost no terminal output.
    if (!calls.empty()) Present(c);
  }
  return !StopRequested(c);
}

int RunSigner(RunState* run) {
  Console* c = run->console;
  switch (ParseCommandLine(run->args, &run->options)) {
    case CommandLineAction::kHelp:
      WriteOut(run, HelpText());
      return 0;
    case CommandLineAction::kVersion:
      WriteOut(run, std::string(kVersionLine) + "\n");
      return 0;
    case CommandLineAction::kRun:
      break;
  }

  // The attribute found at start is taken as light grey on black.
  run->savedTextAttr = 7;
  c->attr = 7;
  c->normalAttr = 7;
  HideCursor(c);
  // From here on every end passes through EndOfRun.
  if (run->platform && run->platform->startRun) run->platform->startRun(run->platform->ctx);

  SetWindow(c, 1, 1, kScreenColumns, kScreenRows);
  ClearScreen(c);
  OpenFramedWindow(c, kProgramTitle, 1, 1, 80, 25);
  run->signedCount = 0;
  if (!LoadConfig(run) || StopRequested(c)) return EndOfRun(run, 255);
  // Nothing is removed or written before the station is this run's alone.
  FileLock lock;
  if (!TakeStationLock(run, &lock)) return EndOfRun(run, 255);
  std::string err;
  if (!LoadBidMark(run, &err)) {
    AlertUnreadableFile(c, kBidMarkName, err);
    return EndOfRun(run, 255);
  }
  RemoveLeftoverTemporaryFiles(*run);

  RecordReader directory;
  int error = 0;
  if (!OpenRecordReader(run->programDir + kDirectoryName, kDirectoryRecordSize, &directory,
                        &error)) {
    if (error == kErrorNotRegular)
      AlertUnreadableFile(c, kDirectoryName, ErrorText(error));
    else
      AlertBox(c, "Fatal Error:", "'QUAYNET.DMS' not found!");
    return EndOfRun(run, 255);
  }
  PaintStatusScreen(run);
  SetWindow(c, 2, 9, 78, 22);
  ShowForwardLine(c, run->options);
  Present(c);  // the status screen is seen before the scan begins
  bool completed = ScanDirectory(run, &directory);
  // A directory that could not be read to its end leaves messages unseen.
  if (completed && directory.error != 0) {
    AlertUnreadableFile(c, kDirectoryName, ErrorText(directory.error));
    completed = false;
  }
  CloseRecordReader(&directory);
  return EndOfRun(run, completed ? 0 : 255);
}
