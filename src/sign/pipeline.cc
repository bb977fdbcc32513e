#include "sign/pipeline.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/options.h"
#include "platform/console.h"
#include "platform/replace.h"
#include "platform/syscalls.h"
#include "screen/alert.h"
#include "sign/bid_mark.h"
#include "sign/compose.h"
#include "sign/directives.h"
#include "sign/host_line.h"
#include "sign/mail_files.h"
#include "sign/dry_run.h"

namespace {

// How the log line of a call is ended once all is in place.
enum class LineEnd {
  kAsWritten,  // the step that decided ended it (or wrote none)
  kEnd,        // the step left its line open: a line end follows
  kSigned,     // "Signed." follows
};

// How a call ends once its steps are done.
struct Ending {
  // The message's new text, written whole but not yet flushed; null when the
  // message stays as it is.
  FileReplace* text = nullptr;
  bool signs = false;  // |text| is the signed message: counted once in place
  bool mark = true;    // PENMARK.BID takes the record's serial
  LineEnd lineEnd = LineEnd::kAsWritten;
  bool endsRun = false;  // a "/FILE" whose files are missing: the run ends after this
  std::string failure;   // why the message could not be handled
  // |failure| comes from the message itself (its text or its kind): it is
  // reported and marked, since every later run would meet it again.
  // Otherwise it is a failure of the system, and the run ends.
  bool lasting = false;
};

Ending MarkOnly(LineEnd lineEnd = LineEnd::kAsWritten) {
  Ending e;
  e.lineEnd = lineEnd;
  return e;
}

Ending Failure(std::string reason, bool lasting = false) {
  Ending e;
  e.failure = std::move(reason);
  e.lasting = lasting;
  return e;
}

// One message on its way through the passes.
struct Work {
  SigningInput in;
  int fd = -1;          // a message too large to be read whole, read at offsets
  TextReader original;  // the message as it is
  TextReader stripped;  // ... without its host line
  TextReader directed;  // ... without its "/FILE" line
  TextReader* current = &original;  // what the next pass reads
  bool removed = false;             // the host line was removed
  bool directive = false;           // a "/FILE" directive chose the files
  FileReplace out;                  // the message's new text
  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() {
    if (fd >= 0) close(fd);
  }
};

// A new text for the message: the finished text of |store|.
Ending Rewrite(Signer* s, const TextStore& store, Work* w) {
  std::string err;
  if (!BeginFileReplace(s->mail, kTemporaryName, w->in.messageEntry, &w->out, &err, 0,
                        &w->in.messageMode, &s->writeBuffer) ||
      !CopyTextStoreInto(store, &w->out, &err))
    return Failure(err);
  Ending e;
  e.text = &w->out;
  return e;
}

// Whether a failure came before the message's rename (the message is as it
// was) or after it (the message holds its new text; what follows failed).
enum class Stage { kBeforeRename, kAfterRename };

// The error line and the "Error!" alert. Before the rename, a failure met
// before the message's own log line names the message.
void ReportFailure(Signer* s, int32_t number, Stage stage, const std::string& reason) {
  Console* c = s->console;
  KeepLog(c);
  if (stage == Stage::kBeforeRename && c->cursorX == 1)
    LogWrite(c, "Could not sign message #" + std::to_string(number) + "...");
  LogLine(c, "* Error: " + reason);
  const std::string file = s->mailDir + MessageFileName(number);
  const std::string first =
      (stage == Stage::kBeforeRename ? "Could not rewrite " : "Could not finish ") + file;
  AlertBox(c, "Error!", first + kLineBreak + Truncated(reason, first.size()));
}

// A failure of the system: nothing more is written and the run ends, with no
// forward typed. The message and PENMARK.BID stay as they were (or as the
// renames already left them), so the next run tries this message again.
SignResult EndRunAfter(Signer* s, int32_t number, const std::string& reason,
                       Stage stage = Stage::kBeforeRename) {
  ReportFailure(s, number, stage, reason);
  s->options.forwardWhenDone = false;
  s->options.forwardPending = false;
  return SignResult::kEndRun;
}

void EndLine(Signer* s, LineEnd lineEnd) {
  if (lineEnd == LineEnd::kEnd) LogLine(s->console, "");
  if (lineEnd == LineEnd::kSigned) LogLine(s->console, "Signed.");
}

// Puts |e| into effect: the new text and the BID mark flushed to disk and
// renamed back to back, the open log line ended, the count raised.
SignResult Conclude(Signer* s, int32_t number, const Ending& e, const Work& w) {
  if (!e.failure.empty() && !e.lasting) {
    if (e.text) AbandonFileReplace(e.text);
    return EndRunAfter(s, number, e.failure);
  }
  if (e.lasting) ReportFailure(s, number, Stage::kBeforeRename, e.failure);

  std::string err;
  if (e.text && !FinishFileReplace(e.text, &err)) return EndRunAfter(s, number, err);
  // A message is only rewritten together with its mark: rewritten without
  // it, the next run would find no mark and sign it a second time.
  FileReplace mark;
  const std::string_view serial = BidSerial(s->record);
  if (e.mark && !StageBidMark(s->program, s->mark, serial, &mark, &err)) {
    if (e.text) AbandonFileReplace(e.text);
    return EndRunAfter(s, number, std::string(kBidMarkName) + ": " + err);
  }
  bool renamed = false;
  const bool committed = CommitFileReplacePair(e.text, e.mark ? &mark : nullptr, &renamed, &err);
  if (renamed && e.signs) ++s->signedCount;
  if (!committed) {
    // After the message's rename it holds its new text and counts; only
    // what follows it failed.
    if (!renamed) return EndRunAfter(s, number, err);
    EndLine(s, e.lineEnd);
    return EndRunAfter(s, number, err, Stage::kAfterRename);
  }
  if (e.mark) MarkReplaced(&s->mark, mark, serial);
  EndLine(s, e.lineEnd);
  // A dry run shows what the message would become.
  if (s->dryRun && e.text && !ShowMessageDiff(s, w.fd, w.in.messageEntry, *e.text, &err))
    return EndRunAfter(s, number, err);
  return e.endsRun ? SignResult::kEndRun : SignResult::kDone;
}

// The steps of a call, in their order. Each either decides how the call
// ends or leaves the message to the next.
using Step = std::optional<Ending>;

Step SkipAckMessage(Signer* s, int32_t number) {
  if (!IsAckMessage(s->record)) return std::nullopt;
  LogWrite(s->console, "Skipping ACK-message #" + std::to_string(number));
  LogLine(s->console, ".");
  return MarkOnly();
}

// Reads the message file: whole when it is small, else from its file at
// offsets, so that the passes read it as often as they need.
Step ReadMessage(Signer* s, int32_t number, Work* w) {
  const std::string name = MessageFileName(number);
  int error = 0;
  struct stat st;
  int fd = OpenRegularIn(s->mail, name, &error, &w->in.messageEntry, &st);
  if (fd < 0) {
    if (!IsMissingFile(error)) return Failure(ErrorText(error), IsLastingFault(error));
    AlertBox(s->console, "Error!", "File not found ! (" + s->mailDir + name + ")");
    return MarkOnly();
  }
  w->in.messageMode = static_cast<int>(st.st_mode & 07777);
  if (static_cast<size_t>(st.st_size) > kTextKeptInMemory) {
    w->fd = fd;
    ReadFileFromStart(fd, &w->original);
  } else {
    // A read shorter than asked for is the end of a regular file.
    std::string& text = s->messageText;
    size_t got = 0;
    for (size_t want = static_cast<size_t>(st.st_size) + 1;; want = text.size() * 2) {
      text.resize(want);
      const ssize_t n = ReadSome(fd, text.data() + got, want - got);
      if (n < 0) {
        const int e = errno;
        close(fd);
        return Failure(ErrorText(e));
      }
      got += static_cast<size_t>(n);
      if (got < want) break;
    }
    close(fd);
    text.resize(got);
    MemoryTextReader(text, &w->original);
  }
  UseMessageRules(&w->original);
  return std::nullopt;
}

Step RemoveHostLine(Signer* s, int32_t number, Work* w) {
  if (!s->options.removeHostLine) return std::nullopt;
  std::string err;
  BeginTextStore(&s->stripped, s->mail);
  switch (StripHostLine(s->console, number, w->in.callsign.size(), &w->original, &s->stripped,
                        &w->in.originalSeen, &err)) {
    case StripResult::kFailed:
      return Failure(err);
    case StripResult::kUnfit:
      return Failure(err, true);
    case StripResult::kRemoved:
      w->removed = true;
      ReadTextStore(s->stripped, &w->stripped);
      w->current = &w->stripped;
      return std::nullopt;
    case StripResult::kUnchanged:
      break;
  }
  if (!RewindText(&w->original)) return Failure(ErrorText(w->original.error));
  return std::nullopt;
}

// The message as the host line removal left it, in place of the file.
Ending KeepRemoval(Signer* s, Work* w) { return w->removed ? Rewrite(s, s->stripped, w) : Ending(); }

Step FollowDirective(Signer* s, int32_t number, Work* w) {
  std::string err;
  BeginTextStore(&s->directed, s->mail);
  const ScanResult scan = ScanLeadingLines(s, number, w->current, &s->directed, &w->in.headerName,
                                           &w->in.signatureName, &w->in.originalSeen, &err);
  switch (scan) {
    case ScanResult::kFailed:
    case ScanResult::kUnfit:
      return Failure(err, scan == ScanResult::kUnfit);
    case ScanResult::kAbort: {
      // The host line's removal stands; the mark is not written, so the
      // next run meets the message again.
      Ending e = KeepRemoval(s, w);
      e.mark = false;
      e.lineEnd = LineEnd::kEnd;
      e.endsRun = true;
      return e;
    }
    case ScanResult::kSkip: {
      Ending e = Rewrite(s, s->directed, w);
      e.lineEnd = LineEnd::kEnd;
      return e;
    }
    case ScanResult::kFile:
      w->directive = true;
      ReadTextStore(s->directed, &w->directed);
      w->current = &w->directed;
      return std::nullopt;
    case ScanResult::kNoDirective:
      return std::nullopt;
  }
  return std::nullopt;
}

// The NOSIGN and 7PLUS rules, for a message without a directive.
Step ApplyStationRules(Signer* s, int32_t number, Work* w) {
  if (w->directive ||
      ChooseTemplateFiles(s, number, &w->in.headerName, &w->in.signatureName))
    return std::nullopt;
  Ending e = KeepRemoval(s, w);
  e.lineEnd = LineEnd::kEnd;
  return e;
}

Ending Compose(Signer* s, Work* w) {
  std::string err;
  w->in.text = w->current;
  switch (WriteSignedMessage(s, w->in, &w->out, &err)) {
    case ComposeResult::kGone:
      return MarkOnly();
    case ComposeResult::kFailed:
      return Failure(err);
    case ComposeResult::kUnfit:
      return Failure(err, true);
    case ComposeResult::kReady:
      break;
  }
  Ending e;
  e.text = &w->out;
  e.signs = true;
  e.lineEnd = LineEnd::kSigned;
  return e;
}

Ending Handle(Signer* s, int32_t number, const std::string& callsign, Work* w) {
  w->in.number = number;
  w->in.callsign = callsign;
  w->in.headerName = callsign + ".HDR";
  w->in.signatureName = callsign + ".SIG";
  if (Step e = SkipAckMessage(s, number)) return *e;
  if (Step e = ReadMessage(s, number, w)) return *e;
  if (Step e = RemoveHostLine(s, number, w)) return *e;
  if (Step e = FollowDirective(s, number, w)) return *e;
  if (Step e = ApplyStationRules(s, number, w)) return *e;
  return Compose(s, w);
}

}  // namespace

SignResult SignMessage(Signer* s, int32_t number, const std::string& callsign) {
  const DirectoryRecord& r = s->record;
  if (FlagExcluded(r)) return SignResult::kDone;
  if (r.status != 'H' && r.atBbs[0] != 0) s->options.forwardPending = true;
  if (MarkCovers(s->mark, BidSerial(r))) return SignResult::kDone;
  Work w;
  return Conclude(s, number, Handle(s, number, callsign, &w), w);
}
