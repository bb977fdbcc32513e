#include "sign/pipeline.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "pc/codepage.h"
#include "pc/console.h"
#include "pc/letter_case.h"
#include "platform/change_watch.h"
#include "platform/identity.h"
#include "platform/replace.h"
#include "platform/settle.h"
#include "core/failure.h"
#include "platform/file.h"
#include "screen/alert.h"
#include "sign/bid_mark.h"
#include "sign/compose.h"
#include "sign/directives.h"
#include "sign/dry_run.h"
#include "sign/host_line.h"
#include "sign/mail_files.h"
#include "sign/message_log.h"
#include "sign/plan.h"

namespace {

// How a call ends once its steps are done.
struct Outcome {
  // The message's new text, written whole but not yet flushed; null when the
  // message stays as it is.
  FileReplace* text = nullptr;
  bool signs = false;    // |text| is the signed message: counted once in place
  bool mark = true;      // PENMARK.BID takes the record's serial
  bool endsRun = false;  // a "/FILE" whose files are missing: the run ends after this
  bool failed = false;   // |failure| tells why the message could not be handled
  Failure failure;
  // The message file is not there, and the host may not have written it
  // yet: it is waited for.
  bool awaitFile = false;
  // The call's own log line, as far as it goes, and what ends it once the
  // outcome is in place; no line when empty.
  std::string line;
  std::string lineEnd;
  bool removal = false;      // |text| is without the host line: its line is said too
  // Alert boxes shown before the outcome is put in place, and what is said
  // on standard error at the end of the run.
  struct Alert {
    std::string title, text;
  };
  std::vector<Alert> alerts;
  std::string endNotice;
};

Outcome MarkOnly(std::string line = "", std::string lineEnd = "") {
  Outcome o;
  o.line = std::move(line);
  o.lineEnd = std::move(lineEnd);
  return o;
}

Outcome Failed(Failure failure, std::string line = "") {
  Outcome o;
  o.failed = true;
  o.failure = std::move(failure);
  o.line = std::move(line);
  return o;
}

// What a replace of the message that could not start says: whose the file
// is, when it was its owner or group that could not be kept.
Failure MessageReplaceFailure(const SigningState& s, const Message& m) {
  const int error = m.out.error;
  if (error == kErrorNotOwner || error == kErrorNotGroup)
    return Failure{error, KeepOwnerText(s.paths.mail + m.entry, error, m.keep.owner, m.keep.group),
                   false};
  return FailureOf(error);
}

// What failed of the rename of a message's new text: the rename, or the
// flush of the mail directory after it.
Failure CommitFailure(const FileReplace& text) {
  if (!text.dirFlushFailed) return FailureOf(text.error);
  return FailureOf(text.dir->shown, text.error);
}

// A new text for the message: the finished text of |store|.
Outcome Rewrite(SigningState* s, const TextStore& store, Message* m) {
  if (!BeginFileReplace(s->mailFolder, kTemporaryName, m->entry, &m->out, 0, &m->keep, &s->writeBuffer))
    return Failed(MessageReplaceFailure(*s, *m));
  if (!CopyTextStoreInto(store, &m->out)) return Failed(FailureOf(m->out.error));
  Outcome o;
  o.text = &m->out;
  return o;
}

// Whether a failure came before the message's rename (the message is as it
// was) or after it (the message holds its new text; what follows failed).
enum class Stage { kBeforeRename, kAfterRename };

// The log lines of an outcome once it is in place; |replaced|: its new text
// reached the file, and with it the removal of the host line.
void WriteLines(SigningState* s, const Message& m, const Outcome& o, bool replaced) {
  Console* c = s->console;
  if (o.removal && replaced) LogLine(c, RemovalText(m.number, m.callsign.size()) + kRemovedEnd);
  if (!o.line.empty()) LogLine(c, o.line + o.lineEnd);
}

// The error line and the "Error!" alert. Before the rename, the call's own
// line carries the error (a failure met before the call had one names the
// message), and nothing is said of a removal that did not happen.
void ReportFailure(SigningState* s, const Message& m, const Outcome& o, Stage stage,
                   const Failure& failure) {
  Console* c = s->console;
  KeepLog(c);
  if (stage == Stage::kBeforeRename) {
    LogLine(c, (o.line.empty() ? UnsignedText(m.number) : o.line) + ErrorLineText(failure.text));
  } else {
    LogLine(c, ErrorLineText(failure.text));
  }
  const std::string file = s->paths.mail + MessageFileName(m.number);
  const std::string first =
      (stage == Stage::kBeforeRename ? "Could not rewrite " : "Could not finish ") + file;
  AlertBox(c, "Error!", first + kLineBreak + Truncated(failure.text, first.size()));
}

// The form of the diff that the log takes.
DiffForm FormOf(const Console& c) { return c.plainOnTerminal ? DiffForm::kShown : DiffForm::kBytes; }

// The log of a dry run goes out a piece at a time, so that a large diff is
// never held.
constexpr size_t kLogPiece = 64 * 1024;

// The diff of what a dry run would make of message |m|.
bool ShowMessageDiff(SigningState* s, const Message& m, const FileReplace& newText,
                     Failure* failure) {
  Console* c = s->console;
  KeepLog(c);
  const auto write = [c](std::string_view piece) {
    LogPlainText(c, piece);
    if (c->pendingLog.size() >= kLogPiece) Present(c);
  };
  return WriteDryRunDiff(s->programFolder, m, newText, FormOf(*c), write, failure);
}

// The diff of the mark a dry run would leave, when it differs.
bool ShowMarkDiff(SigningState* s, Failure* failure) {
  std::string diff;
  if (!MarkDiff(s->programFolder, s->mark, FormOf(*s->console), &diff, failure)) return false;
  if (diff.empty()) return true;
  KeepLog(s->console);
  LogPlainText(s->console, diff);
  return true;
}

// How a call came to its end.
enum class Concluded {
  kDone,     // the run goes on
  kEndRun,   // the run ends with exit code 255
  kChanged,  // the host changed the message meanwhile: nothing was replaced
};

// A failure of the system: nothing more is written and the run ends. The
// message and PENMARK.BID stay as they were (or as the renames already left
// them), so the next run tries this message again.
Concluded EndRunAfter(SigningState* s, const Message& m, const Outcome& o, const Failure& failure,
                      Stage stage = Stage::kBeforeRename) {
  ReportFailure(s, m, o, stage, failure);
  return Concluded::kEndRun;
}

// Puts |o| into effect: the new text flushed to disk, its mark's record
// journaled, the new text renamed into place, the log lines written, the
// count raised. A mark without a new text waits for the next record (or the
// end of the run).
Concluded Conclude(SigningState* s, Message* m, Outcome* o) {
  const std::string_view serial = BidSerial(s->record);
  for (const Outcome::Alert& alert : o->alerts) AlertBox(s->console, alert.title, alert.text);
  if (!o->endNotice.empty()) s->endNotice = o->endNotice;
  if (o->failed && !o->failure.lasting) {
    AbandonFileReplace(&m->out);
    return EndRunAfter(s, *m, *o, o->failure);
  }
  if (o->failed) {
    // The message's own text: reported and passed, for good.
    AbandonFileReplace(&m->out);
    ReportFailure(s, *m, *o, Stage::kBeforeRename, o->failure);
    MarkHandled(&s->mark, serial);
    return Concluded::kDone;
  }
  if (!o->text) {
    if (o->mark) MarkHandled(&s->mark, serial);
    WriteLines(s, *m, *o, false);
    return o->endsRun ? Concluded::kEndRun : Concluded::kDone;
  }

  if (!FinishFileReplace(o->text)) return EndRunAfter(s, *m, *o, FailureOf(o->text->error));
  // A message is only rewritten with its mark's record in the journal,
  // which names the new text: rewritten without it, a run killed before
  // PENMARK.BID is written would leave the next to sign it a second time.
  const bool journaled = o->mark && !s->dryRun;
  if (journaled) {
    MarkedMessage marked;
    marked.entry = m->entry;
    int error = 0;
    if (!WrittenStamp(o->text, &marked.temporary, &marked.checksum, &error)) {
      AbandonFileReplace(o->text);
      return EndRunAfter(s, *m, *o, FailureOf(error));
    }
    Failure failure;
    if (!JournalMark(s->programFolder, s->paths.program, s->mark, &s->journal, serial, marked, &failure)) {
      AbandonFileReplace(o->text);
      return EndRunAfter(s, *m, *o, failure);
    }
  }
  // Only the file that was read is replaced.
  const TargetCheck check{m->stamp, m->file};
  bool renamed = false;
  const bool committed = CommitFileReplace(o->text, &check, &renamed);
  if (!renamed && journaled) {
    // The record goes with the message that stayed as it was.
    Failure failure;
    if (!DropLastRecord(&s->journal, &failure)) return EndRunAfter(s, *m, *o, failure);
  }
  if (!renamed && (o->text->error == kErrorChanged || o->text->error == kErrorGone)) {
    // Deleted, or another file at its name: the host changed the mail
    // folder, which the run's own changes after it must not hide.
    if (o->text->error == kErrorGone) s->hostSeenInMailNs = FileClockNs();
    return Concluded::kChanged;
  }
  if (renamed && o->signs) ++s->signedCount;
  if (renamed && o->mark) MarkHandled(&s->mark, serial);
  if (!committed) {
    const Failure failure = CommitFailure(*o->text);
    if (!renamed) return EndRunAfter(s, *m, *o, failure);
    // The message holds its new text and counts; only what follows failed.
    WriteLines(s, *m, *o, true);
    return EndRunAfter(s, *m, *o, failure, Stage::kAfterRename);
  }
  WriteLines(s, *m, *o, true);
  if (Failure failure; !KeepJournalShort(s->programFolder, &s->journal, &s->mark, &failure))
    return EndRunAfter(s, *m, *o, failure, Stage::kAfterRename);
  // A dry run shows what the message would become.
  Failure failure;
  if (s->dryRun && !ShowMessageDiff(s, *m, *o->text, &failure))
    return EndRunAfter(s, *m, *o, failure, Stage::kAfterRename);
  return o->endsRun ? Concluded::kEndRun : Concluded::kDone;
}

// The steps of a call, in their order. Each either decides how the call
// ends or leaves the message to the next.
using Step = std::optional<Outcome>;

Step SkipAckMessage(SigningState* s, const Message& m) {
  if (!IsAckMessage(s->record)) return std::nullopt;
  return MarkOnly(AckSkipText(m.number), kAckEnd);
}

// Whether the host may still write a message file that is not there: its
// record is one the host added during the scan, or QUAYNET.DMS or the mail
// directory changed a moment ago (a record written, a file deleted or
// renamed on its way to a rewrite).
bool HostMayStillWrite(const SigningState& s, const RecordOrigin& origin, int* error) {
  if (origin.appended) return true;
  const int64_t since = FileClockNs() - int64_t{kRecentWriteMs} * 1000000;
  int64_t directory = 0, mail = 0;
  if (!ModifiedTime(s.programFolder, origin.directoryEntry, &directory, error) ||
      !ModifiedTime(s.mailFolder, "", &mail, error))
    return false;
  *error = 0;
  // The run's own changes of the mail directory hide the host's before them,
  // but for those the run found itself.
  if (mail <= s.mailChangedByRunNs) mail = std::max(s.mailModifiedBeforeRunNs, s.hostSeenInMailNs);
  return directory > since || mail > since;
}

// Opens the message file and reads it: whole when it is small, else from its
// file at offsets, so that the passes read it as often as they need. The
// file stays open for the rest of the call.
Step ReadMessage(SigningState* s, Message* m, const RecordOrigin& origin) {
  const std::string name = MessageFileName(m->number);
  int error = 0;
  FileFacts facts;
  if (!OpenRegularIn(s->mailFolder, name, &m->file, &error, &m->entry, &facts)) {
    if (!IsMissingFile(error)) return Failed(FailureOf(error));
    if (HostMayStillWrite(*s, origin, &error)) {
      Outcome o;
      o.awaitFile = true;
      return o;
    }
    if (error != 0) return Failed(FailureOf(error));
    Outcome o = MarkOnly();
    o.alerts.push_back({"Error!", "File not found ! (" + s->paths.mail + name + ")"});
    return o;
  }
  const int fd = m->file.fd;
  m->stamp = facts.stamp;
  if (!ReadFileKeep(fd, facts, &m->keep, &error)) return Failed(FailureOf(error));
  if (static_cast<size_t>(facts.stamp.size) > kTextKeptInMemory) {
    ReadFileFromStart(fd, &m->original);
  } else {
    // (A file that grew meanwhile is found changed before it is replaced.)
    if (!ReadFileBounded(fd, kTextKeptInMemory, &m->text, &error, static_cast<size_t>(facts.stamp.size)))
      return Failed(FailureOf(error));
    m->inMemory = true;
    MemoryTextReader(m->text, &m->original);
  }
  UseMessageRules(&m->original);
  return std::nullopt;
}

// The message as the host line removal left it, in place of the file.
Outcome KeepRemoval(SigningState* s, Message* m, const MessagePlan& plan) {
  if (!plan.hostLineRemoved) return Outcome();
  return Rewrite(s, m->strippedText, m);
}

// A "/FILE" whose files are both missing ends the run: the operator is told
// which files to make. The host line's removal stands; the mark is not
// written, so the next run meets the message again.
Outcome AbortForMissingFiles(SigningState* s, Message* m, const MessagePlan& plan) {
  Outcome o = KeepRemoval(s, m, plan);
  const TemplateNames& n = plan.names;
  o.alerts.push_back(
      {"Error:", UpperCase(n.header) + " and/or " + UpperCase(n.signature) + " not found !"});
  o.alerts.push_back({"Advisory:", "Create at least one of these files."});
  o.endNotice = "penmark: looked for " + Cp437ToUtf8(n.header) + " and " +
                Cp437ToUtf8(n.signature) + " in " +
                ControlsAsGlyphs(AbsoluteFolder(s->paths.program)) + "\n";
  o.mark = false;
  o.endsRun = true;
  o.line = AbortText(m->number);
  return o;
}

// The call's own line when its plan failed, as far as the call went.
std::string PlanFailureLine(const Message& m, const MessagePlan& plan) {
  switch (plan.failedAt) {
    case MessagePlan::Stage::kHostLine:
    case MessagePlan::Stage::kFileTemplates:
      break;
    case MessagePlan::Stage::kDirective:
      if (plan.directive.kind == Directive::Kind::kSkip) return DirectiveSkipText(m.number);
      break;
    case MessagePlan::Stage::kHeader:
      return SigningText(m.number, m.callsign, plan.names.header, 1);
    case MessagePlan::Stage::kSignature:
      return SigningText(m.number, m.callsign, plan.names.header, 2);
  }
  return "";
}

Outcome Compose(SigningState* s, Message* m, const MessagePlan& plan) {
  int steps = 0;
  Failure failure;
  const ComposeResult composed = WriteSignedMessage(PassInputsOf(s), *m, plan, &m->out, &steps, &failure);
  const std::string says = SigningText(m->number, m->callsign, plan.names.header, steps);
  switch (composed) {
    case ComposeResult::kFailed:
      if (m->out.error == kErrorNotOwner || m->out.error == kErrorNotGroup)
        failure = MessageReplaceFailure(*s, *m);
      return Failed(failure, says);
    case ComposeResult::kReady:
      break;
  }
  Outcome o;
  o.text = &m->out;
  o.signs = true;
  o.line = says;
  o.lineEnd = kSignedEnd;
  return o;
}

// What the plan of the message comes to.
Outcome ActOn(SigningState* s, Message* m, const MessagePlan& plan) {
  switch (plan.outcome) {
    case MessagePlan::Outcome::kFailed:
      return Failed(plan.failure, PlanFailureLine(*m, plan));
    case MessagePlan::Outcome::kSkip: {
      Outcome o = Rewrite(s, m->directedText, m);
      o.line = DirectiveSkipText(m->number);
      return o;
    }
    case MessagePlan::Outcome::kFilesMissing:
      return AbortForMissingFiles(s, m, plan);
    case MessagePlan::Outcome::kPassed: {
      Outcome o = KeepRemoval(s, m, plan);
      o.line = RuleSkipText(plan.rule, m->number, FieldText(s->record.toCall));
      return o;
    }
    case MessagePlan::Outcome::kSign:
      break;
  }
  return Compose(s, m, plan);
}

Outcome Handle(SigningState* s, Message* m, const RecordOrigin& origin) {
  if (Step o = SkipAckMessage(s, *m)) return *o;
  if (Step o = ReadMessage(s, m, origin)) return *o;
  // What changed since the last message, for the templates' looks.
  TakeChanges(&s->changes);
  MessagePlan plan;
  PlanMessage(PassInputsOf(s), m, &plan);
  Outcome o = ActOn(s, m, plan);
  o.removal = plan.hostLineRemoved;
  return o;
}

SignResult LeaveForNextRun(SigningState* s, int32_t number) {
  KeepLog(s->console);
  LogLine(s->console, LeftForNextRunText(number));
  return SignResult::kLeftForNextRun;
}

}  // namespace

SignResult SignMessage(SigningState* s, int32_t number, const std::string& callsign,
                       const RecordOrigin& origin) {
  const DirectoryRecord& r = s->record;
  if (FlagExcluded(r)) return SignResult::kDone;
  if (r.status != 'H' && r.atBbs[0] != 0) s->forwardPending = true;
  if (MarkCovers(s->mark, BidSerial(r))) return SignResult::kDone;
  Message* m = &s->message;
  for (;;) {
    BeginMessage(m, number, callsign);
    Outcome o = Handle(s, m, origin);
    Presence presence = Presence::kAny;
    if (o.awaitFile) {
      // The host may write the file in a moment: once it has come and rests.
      presence = Presence::kMustCome;
    } else {
      const Concluded concluded = Conclude(s, m, &o);
      // The message file is let go; what the passes made of it stays until
      // the next call.
      m->file = FileDescriptor();
      // A temporary file came and went: the mail directory's change is the run's.
      if (m->out.dir && !s->dryRun) s->mailChangedByRunNs = FileClockNs();
      switch (concluded) {
        case Concluded::kDone:
          return SignResult::kDone;
        case Concluded::kEndRun:
          return SignResult::kEndRun;
        case Concluded::kChanged:
          break;  // the host wrote the message while it was read: once it rests, again
      }
    }
    const std::string entry = o.awaitFile ? MessageFileName(number) : m->entry;
    BeginMessage(m, number, callsign);
    int error = 0;
    switch (WaitUntilQuiet(s->mailFolder, entry, &s->hostWaitMs, &error, presence)) {
      case Settled::kQuiet:
        continue;
      case Settled::kChanging:
        return LeaveForNextRun(s, number);
      case Settled::kStopped:
        return SignResult::kEndRun;
      case Settled::kFailed:
        EndRunAfter(s, *m, Outcome(), FailureOf(error));
        return SignResult::kEndRun;
    }
  }
}

bool FinishMarks(SigningState* s) {
  Failure failure;
  // A dry run shows the mark it would leave, after the last message's diff.
  const bool finished = s->dryRun ? ShowMarkDiff(s, &failure)
                                  : FinishMarkJournal(s->programFolder, &s->journal, &s->mark, &failure);
  if (finished) return true;
  Console* c = s->console;
  KeepLog(c);
  LogLine(c, ErrorLineText(std::string(kBidMarkName) + ": " + failure.text));
  const std::string first =
      (s->dryRun ? "Could not read " : "Could not write ") + s->paths.program + s->mark.entry;
  AlertBox(c, "Error!", first + kLineBreak + Truncated(failure.text, first.size()));
  return false;
}
