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

// The stored mark: the first line of PENMARK.BID, at most 13 bytes. False
// when the file cannot be opened.
bool ReadBidMark(const RunState& run, std::string* mark) {
  std::string err;
  if (!ReadFilePrefix(run.programDir + kBidMarkName, kBidMarkMax, mark, &err)) return false;
  size_t end = mark->find_first_of(std::string_view("\r\x1A", 2));
  if (end != std::string::npos) mark->resize(end);
  return true;
}

// PENMARK.BID's new contents, written and flushed to disk in its temporary
// file. A mark that cannot be written is left as it was.
bool StageBidMark(const RunState& run, const std::string& serial, FileReplace* mark,
                  std::string* err) {
  const std::string target = ResolvePath(run.programDir + kBidMarkName);
  if (!BeginFileReplace(run.programDir + kBidTemporaryName, target, mark, err)) return false;
  WriteText(&mark->out, serial);
  return FinishFileReplace(mark, err);
}

// Begins the replace of the message with the text of a scratch file; the
// reason when that fails, else empty.
std::string StageText(const RunState& run, const ScratchFile& text, const std::string& path,
                      FileReplace* out) {
  std::string err;
  if (!BeginFileReplace(ResolvePath(run.mailDir) + kTemporaryName, path, out, &err)) return err;
  if (!CopyScratchInto(text, out, &err)) return err;
  return "";
}

// What every call that gets past the entry tests ends with. |message| holds
// the message's new text (null when the message stays as it is) unless
// |failure| tells why it could not be made. The new text and the BID mark
// (when |writeMark|) are flushed to disk and then renamed back to back. The
// open log line is ended with |done| (nothing is written when |done| is
// null), or with "* Error: " and the reason, followed by an alert box. True
// when the message holds its new text.
bool Conclude(RunState* run, int32_t number, FileReplace* message, std::string failure,
              bool writeMark, const char* done) {
  if (message && failure.empty()) FinishFileReplace(message, &failure);
  if (message && !failure.empty()) AbandonFileReplace(message);
  FileReplace mark;
  std::string markErr;
  const bool markReady = writeMark && StageBidMark(*run, BidSerial(run->record), &mark, &markErr);
  // A message is only rewritten together with its mark: rewritten without
  // it, the next run would find no mark and sign the message a second time.
  if (writeMark && !markReady && message && message->ready) {
    AbandonFileReplace(message);
    failure = std::string(kBidMarkName) + ": " + markErr;
  }
  bool messageOk = false, markOk = false;
  std::string renameErr;
  FileReplace* staged = message && message->ready ? message : nullptr;
  CommitFileReplacePair(staged, &messageOk, &renameErr, markReady ? &mark : nullptr, &markOk,
                        &markErr);
  if (staged && !messageOk) failure = renameErr;

  Console* c = run->console;
  if (!failure.empty()) {
    // A failure met before the message's own log line names the message.
    if (c->cursorX == 1) LogWrite(c, "Could not sign message #" + std::to_string(number) + "...");
    LogLine(c, "* Error: " + failure);
    const std::string first = "Could not rewrite " + run->mailDir + MessageFileName(number);
    AlertBox(c, "Error!", first + "\n\r" + Truncated(failure, first.size()));
    return false;
  }
  if (done) LogLine(c, done);
  return message != nullptr;
}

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

void RemoveLeftoverTemporaryFiles(const RunState& run) {
  RemoveFilesNamed(ResolvePath(run.mailDir), kTemporaryName);
  RemoveFilesNamed(ResolvePath(run.programDir), kBidTemporaryName);
}

SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign) {
  Console* c = run->console;
  const DirectoryRecord& r = run->record;
  SigningInput in;
  in.number = number;
  in.callsign = callsign;

  if (FlagExcluded(r)) return SignResult::kDone;
  if (r.status != 'H' && r.atBbs[0] != 0) run->options.forwardPending = true;
  in.headerName = callsign + ".HDR";
  in.signatureName = callsign + ".SIG";

  std::string mark;
  if (ReadBidMark(*run, &mark) && MarkCoversSerial(mark, BidSerial(r))) return SignResult::kDone;

  const std::string num = std::to_string(number);
  if (std::memcmp(r.subject, "ACK:", 4) == 0) {
    LogWrite(c, "Skipping ACK-message #" + num);
    LogLine(c, ".");
    Conclude(run, number, nullptr, "", true, nullptr);
    return SignResult::kDone;
  }

  const std::string name = MessageFileName(number);
  in.messagePath = ResolvePath(run->mailDir + name);
  TextReader msg;
  std::string err;
  if (!OpenTextReader(in.messagePath, &msg, &err)) {
    AlertBox(c, "Error!", "File not found ! (" + run->mailDir + name + ")");
    Conclude(run, number, nullptr, "", true, nullptr);
    return SignResult::kDone;
  }
  UseMessageRules(&msg);

  // Scratch text lives beside the messages, on the same disk.
  const std::string scratchDir = ResolvePath(run->mailDir);
  ScratchFile stripped;
  bool removed = false;
  if (run->options.removeHostLine) {
    StripResult s = StripHostLine(c, number, callsign.size(), &msg, scratchDir, &stripped,
                                  &in.originalSeen, &err);
    if (s == StripResult::kFailed) {
      Conclude(run, number, nullptr, err, true, "");
      return SignResult::kDone;
    }
    removed = s == StripResult::kRemoved;
  }

  TextReader strippedText;
  TextReader* scanIn = &msg;
  if (removed) {
    CloseTextReader(&msg);
    if (!ReadScratchFile(stripped, &strippedText, &err)) {
      Conclude(run, number, nullptr, err, true, "");
      return SignResult::kDone;
    }
    scanIn = &strippedText;
  } else if (!RewindText(&msg)) {
    Conclude(run, number, nullptr, ErrorText(msg.error), true, "");
    return SignResult::kDone;
  }

  ScratchFile directed;
  const ScanResult scan = ScanLeadingLines(run, number, scanIn, scratchDir, &directed,
                                           &in.headerName, &in.signatureName, &in.originalSeen,
                                           &err);
  CloseTextReader(&msg);
  CloseTextReader(&strippedText);
  in.text = removed ? &stripped : nullptr;
  FileReplace out;
  switch (scan) {
    case ScanResult::kFailed:
      Conclude(run, number, nullptr, err, true, "");
      return SignResult::kDone;
    case ScanResult::kAbort:
      // The host line's removal stands; the mark is not written, so the
      // next run meets the message again.
      Conclude(run, number, removed ? &out : nullptr,
               removed ? StageText(*run, stripped, in.messagePath, &out) : "", false, "");
      return SignResult::kAborted;
    case ScanResult::kSkip:
      Conclude(run, number, &out, StageText(*run, directed, in.messagePath, &out), true, "");
      return SignResult::kDone;
    case ScanResult::kFile:
      in.text = &directed;
      break;
    case ScanResult::kNoDirective:
      if (!ChooseTemplateFiles(run, number, &in.headerName, &in.signatureName)) {
        Conclude(run, number, removed ? &out : nullptr,
                 removed ? StageText(*run, stripped, in.messagePath, &out) : "", true, "");
        return SignResult::kDone;
      }
      break;
  }

  const ComposeResult composed = WriteSignedMessage(run, in, &out, &err);
  if (composed == ComposeResult::kGone) {
    Conclude(run, number, nullptr, "", true, nullptr);
    return SignResult::kDone;
  }
  if (composed == ComposeResult::kFailed) {
    Conclude(run, number, &out, err, true, "");
    return SignResult::kDone;
  }
  if (Conclude(run, number, &out, "", true, "Signed.")) ++run->signedCount;
  return SignResult::kDone;
}
