#include "sign/pipeline.h"

#include <cstring>
#include <string>

#include "config/options.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "screen/alert.h"
#include "sign/compose.h"
#include "sign/directives.h"
#include "sign/host_line.h"

namespace {

constexpr size_t kBidMarkMax = 13;

// How a call ends once its steps are done.
struct Ending {
  // The message's new text, written whole but not yet flushed; null when the
  // message stays as it is.
  FileReplace* text = nullptr;
  bool signs = false;          // |text| is the signed message: counted once in place
  bool mark = true;            // PENMARK.BID takes the record's serial
  const char* done = nullptr;  // ends the open log line once all is in place
  std::string failure;         // why the message could not be handled
  // |failure| comes from the message itself (its text or its kind): it is
  // reported and marked, since every later run would meet it again.
  bool lasting = false;
};

Ending Failure(std::string reason, bool lasting = false) {
  Ending e;
  e.failure = std::move(reason);
  e.lasting = lasting;
  return e;
}

// A failed reading of the message: lasting when its text is at fault.
Ending ReadFailure(int error, const std::string& reason) {
  return Failure(reason, IsLastingFault(error));
}

// Whether a failure came before the message's rename (the message is as it
// was) or after it (the message holds its new text; what follows failed).
enum class Stage { kBeforeRename, kAfterRename };

// The error line and the "Error!" alert. Before the rename, a failure met
// before the message's own log line names the message.
void ReportFailure(RunState* run, int32_t number, Stage stage, const std::string& reason) {
  Console* c = run->console;
  if (stage == Stage::kBeforeRename && c->cursorX == 1)
    LogWrite(c, "Could not sign message #" + std::to_string(number) + "...");
  LogLine(c, "* Error: " + reason);
  const std::string file = run->mailDir + MessageFileName(number);
  const std::string first =
      (stage == Stage::kBeforeRename ? "Could not rewrite " : "Could not finish ") + file;
  AlertBox(c, "Error!", first + "\n\r" + Truncated(reason, first.size()));
}

// A failure of the system: nothing more is written and the run ends, with no
// forward typed. The message and PENMARK.BID stay as they were (or as the
// renames already left them), so the next run tries this message again.
SignResult EndRunAfter(RunState* run, int32_t number, const std::string& reason,
                       Stage stage = Stage::kBeforeRename) {
  ReportFailure(run, number, stage, reason);
  run->options.forwardWhenDone = false;
  run->options.forwardPending = false;
  return SignResult::kEndRun;
}

// PENMARK.BID's new contents, written and flushed to disk in its temporary
// file. The file stays readable and writable by its owner, whatever mode the
// old one had.
bool StageBidMark(const RunState& run, const std::string& serial, FileReplace* mark,
                  std::string* err) {
  std::string target;
  int error = 0;
  if (!ResolvePath(run.programDir + kBidMarkName, &target, &error)) {
    *err = ErrorText(error);
    return false;
  }
  if (!BeginFileReplace(run.programDir + kBidTemporaryName, target, mark, err, 0600)) return false;
  WriteText(&mark->out, serial);
  return FinishFileReplace(mark, err);
}

// The replace of the message by the text of a scratch file, begun; the
// reason when that fails, else empty.
std::string StageText(const std::string& mailDir, const ScratchFile& text, const std::string& path,
                      FileReplace* out) {
  std::string err;
  if (!BeginFileReplace(mailDir + kTemporaryName, path, out, &err)) return err;
  if (!CopyScratchInto(text, out, &err)) return err;
  return "";
}

Ending Rewrite(FileReplace* out, const std::string& staged) {
  if (!staged.empty()) return Failure(staged);
  Ending e;
  e.text = out;
  return e;
}

// Puts |e| into effect: the new text and the BID mark flushed to disk and
// renamed back to back, the open log line ended, the count raised.
SignResult Conclude(RunState* run, int32_t number, const Ending& e) {
  if (!e.failure.empty() && !e.lasting) {
    if (e.text) AbandonFileReplace(e.text);
    return EndRunAfter(run, number, e.failure);
  }
  if (e.lasting) ReportFailure(run, number, Stage::kBeforeRename, e.failure);

  std::string err;
  if (e.text && !FinishFileReplace(e.text, &err))
    return EndRunAfter(run, number, err);
  // A message is only rewritten together with its mark: rewritten without
  // it, the next run would find no mark and sign it a second time.
  FileReplace mark;
  const std::string serial = BidSerial(run->record);
  if (e.mark && !StageBidMark(*run, serial, &mark, &err)) {
    if (e.text) AbandonFileReplace(e.text);
    return EndRunAfter(run, number, std::string(kBidMarkName) + ": " + err);
  }
  bool renamed = false;
  const bool committed = CommitFileReplacePair(e.text, e.mark ? &mark : nullptr, &renamed, &err);
  if (renamed && e.signs) ++run->signedCount;
  if (!committed) {
    // After the message's rename it holds its new text and counts; only
    // what follows it failed.
    if (!renamed) return EndRunAfter(run, number, err);
    if (e.done) LogLine(run->console, e.done);
    return EndRunAfter(run, number, err, Stage::kAfterRename);
  }
  if (e.mark) {
    run->bidMarkPresent = true;
    run->bidMark = serial;
  }
  if (e.done) LogLine(run->console, e.done);
  return SignResult::kDone;
}

Ending MarkOnly() { return Ending(); }

}  // namespace

std::string MessageFileName(int32_t number) {
  std::string digits = std::to_string(static_cast<uint32_t>(number));
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MES";
}

bool MarkCoversSerial(std::string_view stored, std::string_view serial) {
  const size_t n = stored.size() < serial.size() ? stored.size() : serial.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char s = static_cast<unsigned char>(stored[i]);
    const unsigned char b = static_cast<unsigned char>(serial[i]);
    if (s != b) return s > b;
  }
  return stored.size() >= serial.size();
}

bool LoadBidMark(RunState* run, std::string* err) {
  std::string mark;
  int error = 0;
  run->bidMarkPresent = false;
  run->bidMark.clear();
  if (!ReadFilePrefix(run->programDir + kBidMarkName, kBidMarkMax, &mark, &error)) {
    if (IsMissingFile(error)) return true;
    *err = ErrorText(error);
    return false;
  }
  // The mark is the file's first line.
  size_t end = mark.find_first_of(std::string_view("\r\x1A", 2));
  if (end != std::string::npos) mark.resize(end);
  run->bidMarkPresent = true;
  run->bidMark = mark;
  return true;
}

void RemoveLeftoverTemporaryFiles(const RunState& run) {
  std::string mailDir, programDir;
  int error = 0;
  // A directory that cannot be looked at keeps what it holds; a leftover
  // there then stops the first rewrite with "File exists".
  if (ResolvePath(run.mailDir, &mailDir, &error)) RemoveFilesNamed(mailDir, kTemporaryName);
  if (ResolvePath(run.programDir, &programDir, &error))
    RemoveFilesNamed(programDir, kBidTemporaryName);
}

SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign) {
  Console* c = run->console;
  const DirectoryRecord& r = run->record;

  if (FlagExcluded(r)) return SignResult::kDone;
  if (r.status != 'H' && r.atBbs[0] != 0) run->options.forwardPending = true;
  if (run->bidMarkPresent && MarkCoversSerial(run->bidMark, BidSerial(r))) return SignResult::kDone;

  const std::string num = std::to_string(number);
  if (std::memcmp(r.subject, "ACK:", 4) == 0) {
    LogWrite(c, "Skipping ACK-message #" + num);
    LogLine(c, ".");
    return Conclude(run, number, MarkOnly());
  }

  SigningInput in;
  in.number = number;
  in.callsign = callsign;
  in.headerName = callsign + ".HDR";
  in.signatureName = callsign + ".SIG";
  const std::string name = MessageFileName(number);
  const std::string& mailDir = in.mailDir;
  int error = 0;
  if (!ResolvePath(run->mailDir, &in.mailDir, &error) ||
      !ResolvePath(mailDir + name, &in.messagePath, &error))
    return Conclude(run, number, Failure(ErrorText(error)));
  TextReader msg;
  std::string err;
  if (!OpenTextReader(in.messagePath, &msg, &err)) {
    if (!IsMissingFile(msg.error)) return Conclude(run, number, ReadFailure(msg.error, err));
    AlertBox(c, "Error!", "File not found ! (" + run->mailDir + name + ")");
    return Conclude(run, number, MarkOnly());
  }
  UseMessageRules(&msg);

  // Scratch text lives beside the messages, on the same disk.
  ScratchFile stripped;
  bool removed = false;
  if (run->options.removeHostLine) {
    StripResult s = StripHostLine(c, number, callsign.size(), &msg, mailDir, &stripped,
                                  &in.originalSeen, &err);
    if (s == StripResult::kFailed || s == StripResult::kUnfit)
      return Conclude(run, number, Failure(err, s == StripResult::kUnfit));
    removed = s == StripResult::kRemoved;
  }

  TextReader strippedText;
  TextReader* scanIn = &msg;
  if (removed) {
    CloseTextReader(&msg);
    if (!ReadScratchFile(stripped, &strippedText, &err)) return Conclude(run, number, Failure(err));
    scanIn = &strippedText;
  } else if (!RewindText(&msg)) {
    return Conclude(run, number, Failure(ErrorText(msg.error)));
  }

  ScratchFile directed;
  const ScanResult scan = ScanLeadingLines(run, number, scanIn, mailDir, &directed,
                                           &in.headerName, &in.signatureName, &in.originalSeen,
                                           &err);
  CloseTextReader(&msg);
  CloseTextReader(&strippedText);
  in.text = removed ? &stripped : nullptr;
  FileReplace out;
  switch (scan) {
    case ScanResult::kFailed:
    case ScanResult::kUnfit:
      return Conclude(run, number, Failure(err, scan == ScanResult::kUnfit));
    case ScanResult::kAbort: {
      // The host line's removal stands; the mark is not written, so the
      // next run meets the message again.
      Ending e = removed ? Rewrite(&out, StageText(mailDir, stripped, in.messagePath, &out))
                         : Ending();
      e.mark = false;
      e.done = "";
      Conclude(run, number, e);
      return SignResult::kEndRun;
    }
    case ScanResult::kSkip: {
      Ending e = Rewrite(&out, StageText(mailDir, directed, in.messagePath, &out));
      e.done = "";
      return Conclude(run, number, e);
    }
    case ScanResult::kFile:
      in.text = &directed;
      break;
    case ScanResult::kNoDirective:
      if (!ChooseTemplateFiles(run, number, &in.headerName, &in.signatureName)) {
        Ending e = removed ? Rewrite(&out, StageText(mailDir, stripped, in.messagePath, &out))
                           : MarkOnly();
        e.done = "";
        return Conclude(run, number, e);
      }
      break;
  }

  switch (WriteSignedMessage(run, in, &out, &err)) {
    case ComposeResult::kGone:
      return Conclude(run, number, MarkOnly());
    case ComposeResult::kFailed:
      return Conclude(run, number, Failure(err));
    case ComposeResult::kUnfit:
      return Conclude(run, number, Failure(err, true));
    case ComposeResult::kReady:
      break;
  }
  Ending e;
  e.text = &out;
  e.signs = true;
  e.done = "Signed.";
  return Conclude(run, number, e);
}
