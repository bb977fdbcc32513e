#include "run/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "config/config_file.h"
#include "core/record.h"
#include "pc/codepage.h"
#include "pc/console.h"
#include "platform/folder.h"
#include "platform/identity.h"
#include "pc/letter_case.h"
#include "platform/record_reader.h"
#include "platform/replace.h"
#include "core/failure.h"
#include "platform/file.h"
#include "platform/text_reader.h"
#include "platform/user_names.h"
#include "platform/writers.h"
#include "run/forward_check.h"
#include "sign/bid_mark.h"
#include "sign/directives.h"
#include "sign/host_line.h"
#include "sign/mail_files.h"
#include "sign/plan.h"
#include "sign/selection.h"
#include "template/expand.h"
#include "template/language.h"
#include "template/quotes.h"
#include "template/template_files.h"

namespace {

void Error(std::vector<Problem>* problems, const std::string& path, std::string text, int line = 0) {
  problems->push_back(Problem{PathAsFound(path), line, std::move(text), Severity::kError});
}

void Warning(std::vector<Problem>* problems, const std::string& path, std::string text,
             int line = 0) {
  problems->push_back(Problem{PathAsFound(path), line, std::move(text), Severity::kWarning});
}

// A station's text, quoted for a finding.
std::string Quoted(std::string_view cp437) {
  std::string quoted(1, '\'');
  quoted += Cp437ToUtf8(cp437);
  quoted += '\'';
  return quoted;
}

// What the check learns on its way, for the findings that depend on more
// than one file.
struct StationCheck {
  SigningState* s = nullptr;
  std::vector<Problem>* problems = nullptr;
  // The templates to look at (by their names in upper case, each once), and
  // the name each was first asked for by.
  std::set<std::string> looked;
  std::set<std::string> pairs;  // the pairs looked at, by the header's name as given
  bool quoteUsed = false;  // a template uses %O
  std::string quoteUser;   // ... the first that does, as found
  std::string firstMessage;  // the first message a run would read, as found
  std::string sharedMessage;  // ... the first that other users may write
  FileFacts sharedFacts;      // ... and what it is
};

// A station file in UTF-8 that is read as code page 437 shows its users
// what an editor wrote as two or three bytes as two or three characters.
// Its first line that looks so, when every byte from 128 up is part of a
// UTF-8 character; 0 when none.
struct Utf8Look {
  bool invalid = false;
  int firstLine = 0;
  std::string text;
};

void LookAtLine(Utf8Look* look, const std::string& line, int number) {
  bool high = false;
  for (char c : line) high = high || static_cast<unsigned char>(c) >= 0x80;
  if (!high) return;
  if (!LooksLikeUtf8(line)) {
    look->invalid = true;
  } else if (look->firstLine == 0) {
    look->firstLine = number;
    look->text = line;
  }
}

void ReportUtf8Look(StationCheck* k, const Utf8Look& look, const std::string& path) {
  if (look.invalid || look.firstLine == 0) return;
  Warning(k->problems, path,
          Quoted(look.text) +
              " looks like UTF-8 but is read as code page 437; add the line 'CHARSET=UTF-8' to " +
              kConfigName + " (or start the file with a UTF-8 byte order mark)",
          look.firstLine);
}

// The codes of a template's lines, as the expander reads them.
void CheckTemplateLine(StationCheck* k, const std::string& path, const std::string& line,
                       int number) {
  for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at)) {
    const std::string_view rest = std::string_view(line).substr(at + 1);
    size_t length = 0;
    const TemplateCode code = CodeAt(rest, &length);
    if (code == TemplateCode::kNone)
      Warning(k->problems, path,
              Quoted(std::string("%") + rest[0]) + " is no template code; '" +
                  Cp437ToUtf8(rest.substr(0, 1)) + "' is written as it is",
              number);
    if (code == TemplateCode::kQuote && !k->quoteUsed) {
      k->quoteUsed = true;
      k->quoteUser = PathAsFound(path);
    }
    at += 1 + length;
  }
}

// A template that a run would use: readable, and its lines.
void CheckTemplate(StationCheck* k, const std::string& name) {
  if (!TemplateNameAllowed(name) || !k->looked.insert(UpperCase(name)).second) return;
  SigningState& s = *k->s;
  const TemplateFile* found = nullptr;
  Failure failure;
  // The reason names the file first.
  const std::string named = name + ": ";
  const auto reason = [&] {
    const std::string& t = failure.text;
    return "could not be read: " + (t.starts_with(named) ? t.substr(named.size()) : t);
  };
  if (!LookUpTemplate(&s.templates, name, &found, &failure)) {
    Error(k->problems, s.paths.program + name, reason());
    return;
  }
  if (!found) return;
  const std::string path = s.paths.program + found->file.entry;
  Utf8Look look;
  const bool read = ForEachTemplateLine(
      s.templates, *found, name,
      [&](const std::string& line, int number) {
        CheckTemplateLine(k, path, line, number);
        if (s.templates.written != OperatorText::kUtf8) LookAtLine(&look, line, number);
        return true;
      },
      &failure);
  if (!read) {
    Error(k->problems, path, reason());
    return;
  }
  ReportUtf8Look(k, look, path);
}

// The pair of templates of a callsign or a base name that the settings
// give: a pair of which neither is there signs its messages with neither.
void CheckTemplatePair(StationCheck* k, const TemplateNames& names, const std::string& whose) {
  const std::string& header = names.header;
  const std::string& signature = names.signature;
  if (!k->pairs.insert(header).second) return;
  SigningState& s = *k->s;
  bool hasHeader = false, hasSignature = false;
  Failure failure;
  if (TemplateFileExists(s.programFolder, header, &hasHeader, &failure) &&
      TemplateFileExists(s.programFolder, signature, &hasSignature, &failure) && !hasHeader &&
      !hasSignature)
    Warning(k->problems, s.paths.program + header,
            "neither " + Cp437ToUtf8(header) + " nor " + Cp437ToUtf8(signature) +
                " is there: " + whose + " get neither a header nor a signature");
  CheckTemplate(k, header);
  CheckTemplate(k, signature);
}

void CheckConfiguredTemplates(StationCheck* k) {
  const SignerOptions& o = k->s->options;
  for (const std::string& call : o.supCalls)
    if (!call.empty())
      CheckTemplatePair(k, TemplateNamesOf(TemplateKind::kCallsign, call),
                        "messages of SUPCALL callsign " + Quoted(call));
  for (unsigned i = 0; i < o.noSignCount; ++i)
    if (!o.noSign[i].fileBase.empty())
      CheckTemplatePair(k, TemplateNamesOf(TemplateKind::kNoSignRow, o.noSign[i].fileBase),
                        "messages to NOSIGN callsign " + Quoted(o.noSign[i].callsign));
  if (!o.plusSignBase.empty() && !o.skip7Plus)
    CheckTemplatePair(k, TemplateNamesOf(TemplateKind::kSevenPlus, o.plusSignBase),
                      std::string("7PLUS messages"));
}

void CheckLanguageFile(StationCheck* k) {
  const std::string path = k->s->paths.work + kLanguageFileName;
  std::string bytes;
  int error = 0;
  if (!ReadFilePrefix(path, kLanguageFileSize, &bytes, &error)) {
    if (!IsMissingFile(error)) Error(k->problems, path, "could not be read: " + ErrorText(error));
    return;
  }
  if (bytes.size() < kLanguageFileSize)
    Warning(k->problems, path,
            std::to_string(bytes.size()) + " bytes do not fill its table of " +
                std::to_string(kLanguageFileSize) + "; the built-in names stand in for the rest");
}

// PENMARK.ORI: optional, unless a template draws from it.
void CheckQuoteFile(StationCheck* k) {
  const SigningState& s = *k->s;
  const std::string path = s.paths.work + kQuoteFileName;
  int error = 0;
  std::string entry;
  FileDescriptor opened;
  if (!OpenRegularIn(s.workFolder, kQuoteFileName, &opened, &error, &entry)) {
    if (!IsMissingFile(error))
      Error(k->problems, path, "could not be read: " + ErrorText(error));
    else if (k->quoteUsed)
      Warning(k->problems, path,
              "not found, and " + k->quoteUser + " uses %O: the built-in sentence is used");
    return;
  }
  TextReader file;
  AdoptTextReader(ReleaseFile(&opened), &file);
  UseOperatorRules(&file, s.quotes.written);
  const std::string found = s.paths.work + entry;
  Utf8Look look;
  std::string line;
  for (int number = 1; !TextAtEnd(&file); ++number) {
    ReadTextLine(&file, &line);
    if (s.quotes.written != OperatorText::kUtf8) LookAtLine(&look, line, number);
  }
  if (file.error) {
    Error(k->problems, found, "could not be read: " + ErrorText(file.error));
    return;
  }
  ReportUtf8Look(k, look, found);
}

// What a run meets of a message whose plan failed: its own text, which
// every run leaves as it is, or a file that could not be read.
void ReportPlanFailure(StationCheck* k, const std::string& path, const MessagePlan& plan) {
  const SigningState& s = *k->s;
  switch (plan.failedAt) {
    case MessagePlan::Stage::kFileTemplates:
      Error(k->problems, s.paths.program, "could not be looked at: " + plan.failure.text);
      return;
    case MessagePlan::Stage::kHeader:
    case MessagePlan::Stage::kSignature:
      // Said of the template, as of any that cannot be read.
      CheckTemplate(k, plan.names.header);
      CheckTemplate(k, plan.names.signature);
      return;
    case MessagePlan::Stage::kHostLine:
    case MessagePlan::Stage::kDirective:
      break;
  }
  if (plan.failure.lasting)
    Warning(k->problems, path, "is left as it is by every run: " + plan.failure.text);
  else
    Error(k->problems, path, "could not be read: " + plan.failure.text);
}

// The message |number| that a run would read now, with |callsign|: as the
// run's own passes see it, up to the choice of its templates.
void CheckPendingMessage(StationCheck* k, int32_t number, const std::string& callsign) {
  SigningState& s = *k->s;
  const std::string name = MessageFileName(number);
  std::string entry;
  int error = 0;
  FileDescriptor file;
  FileFacts facts;
  const bool opened = OpenRegularIn(s.mailFolder, name, &file, &error, &entry, &facts);
  const std::string path = s.paths.mail + entry;
  if (!opened) {
    // A message that is not there, or no regular file (a link the run does
    // not follow included), is reported and passed over by the run.
    if (IsLastingFault(error))
      Warning(k->problems, path, "is left as it is by every run: " + ErrorText(error));
    else if (!IsMissingFile(error))
      Error(k->problems, path, "could not be read: " + ErrorText(error));
    return;
  }
  if (k->firstMessage.empty()) k->firstMessage = entry;
  if (k->sharedMessage.empty() && OtherUsersMayWrite(facts)) {
    k->sharedMessage = entry;
    k->sharedFacts = facts;
  }
  MessageReplaceProblems(s.mailFolder, s.paths.mail, entry, k->problems);
  Message* m = &s.message;
  BeginMessage(m, number, callsign);
  ReadFileFromStart(file, &m->original);
  UseMessageRules(&m->original);
  MessagePlan plan;
  PlanMessage(PassInputsOf(&s), m, &plan);
  switch (plan.outcome) {
    case MessagePlan::Outcome::kFailed:
      ReportPlanFailure(k, path, plan);
      return;
    case MessagePlan::Outcome::kFilesMissing: {
      const std::string& base = plan.directive.base;
      Error(k->problems, path,
            "its '/FILE " + Cp437ToUtf8(base) + "' names templates that are not there (" +
                Cp437ToUtf8(plan.names.header) + ", " + Cp437ToUtf8(plan.names.signature) +
                " in " + AbsoluteFolder(s.paths.program) + "): every run stops at this message",
            DirectiveLineInFile(plan));
      return;
    }
    case MessagePlan::Outcome::kSkip:
    case MessagePlan::Outcome::kPassed:
      return;  // rewritten without its directive line, or passed over by the station's rules
    case MessagePlan::Outcome::kSign:
      break;
  }
  CheckTemplate(k, plan.names.header);
  CheckTemplate(k, plan.names.signature);
}

// Files whose names differ only in letter case: the host's DOS names ignore
// it, so the host sees one of them, and not always the one a run reads. In
// |dir| (shown as |path|), the names that |counts| picks out.
void CheckLetterCaseTwins(std::vector<Problem>* problems, const Folder& dir,
                          const std::string& path, bool (*counts)(std::string_view upper)) {
  std::vector<std::string> names;
  int error = 0;
  if (!ListEntries(dir, &names, &error)) return;  // said where the run reads the directory
  std::map<std::string, std::vector<std::string>> byFolded;
  for (const std::string& name : names) {
    const std::string upper = UpperCase(name);
    if (counts(upper)) byFolded[upper].push_back(name);
  }
  for (auto& [upper, twins] : byFolded) {
    if (twins.size() < 2) continue;
    std::sort(twins.begin(), twins.end());
    std::string others;
    for (size_t i = 1; i < twins.size(); ++i)
      others += (i > 1 ? ", '" : "'") + Cp437ToUtf8(twins[i]) + "'";
    Warning(problems, path + twins[0],
            others + " differ" + (twins.size() == 2 ? "s" : "") +
                " from it only in letter case: the host's DOS names ignore it, so the host sees "
                "only one of them");
  }
}

bool IsMessageName(std::string_view upper) { return upper.ends_with(".MES"); }
bool IsTemplateName(std::string_view upper) {
  return upper.ends_with(".HDR") || upper.ends_with(".SIG");
}

// Walks QUAYNET.DMS as a run would: the records that a run selects, with
// the mark as the run moves it, and each message that it would read.
void CheckPendingMessages(StationCheck* k, BidMark mark) {
  SigningState& s = *k->s;
  RecordReader directory;
  int error = 0;
  const std::string path = s.paths.program + kDirectoryName;
  if (!OpenRecordReader(s.programFolder, kDirectoryName, kDirectoryRecordSize, &directory, &error)) {
    Error(k->problems, path,
          IsMissingFile(error) ? "not found" : "could not be read: " + ErrorText(error));
    return;
  }
  const auto size = static_cast<unsigned long long>(directory.stamp.size);
  if (size % kDirectoryRecordSize != 0)
    Warning(k->problems, path,
            std::to_string(size) + " bytes are not a whole number of " +
                std::to_string(kDirectoryRecordSize) + "-byte records; the last " +
                std::to_string(size % kDirectoryRecordSize) + " bytes are never read");
  std::string callsign;
  while (const unsigned char* raw = NextRecord(&directory)) {
    DecodeDirectoryRecord(raw, &s.record);
    const SigningCalls calls = SigningCallsigns(s.record, s.options);
    for (size_t i = 0; i < calls.count; ++i) {
      const DirectoryRecord& r = s.record;
      callsign.assign(calls.calls[i]);
      // The templates of the station's own callsigns, whether or not this
      // message still waits: without either, its messages get only the
      // copy line.
      const SignerOptions& o = s.options;
      const bool supCall = std::find(o.supCalls.begin(), o.supCalls.end(), callsign) != o.supCalls.end();
      CheckTemplatePair(k, TemplateNamesOf(TemplateKind::kCallsign, callsign),
                        (supCall ? "messages of SUPCALL callsign " : "messages signed with callsign ") +
                            Quoted(callsign));
      if (FlagExcluded(r) || MarkCovers(mark, BidSerial(r))) continue;
      if (!IsAckMessage(r)) CheckPendingMessage(k, r.number, callsign);
      // Each handled call marks its serial.
      mark.present = true;
      mark.serial = std::string(BidSerial(r));
    }
  }
  if (directory.error != 0)
    Error(k->problems, path, "could not be read to its end: " + ErrorText(directory.error));
  CloseRecordReader(&directory);
}

// A host that holds a message open for writing while a run signs it is seen
// by a lease, or where none can be had, among the open files in /proc; one
// that the run cannot see writes its later lines into the replaced file,
// and they are lost.
void CheckWriterSight(StationCheck* k) {
  const SigningState& s = *k->s;
  if (s.mailFolder.fd < 0) return;
  const WriterSight sight = LookAtWriterSight(s.mailFolder, k->firstMessage);
  if (sight.leaseError == 0) return;
  const std::string mailPath = s.paths.program + "MAIL";
  const std::string reason = " (" + ErrorText(sight.leaseError) + ")";
  const auto unseen = [](const std::string& who, const char* what) {
    return who + " that holds " + what +
           " open for writing while it is signed is not seen, and what it writes afterwards is lost";
  };
  if (!sight.ownProcesses) {
    Warning(k->problems, mailPath,
            "no lease can be had on its messages" + reason + ", and /proc shows no processes: " +
                unseen("a process", "a message"));
    return;
  }
  if (!sight.sharedFileSystem.empty())
    Warning(k->problems, mailPath,
            "no lease can be had on its messages" + reason + ", and it is on " +
                sight.sharedFileSystem + ", which other machines may share: " +
                unseen("a process on another machine", "a message"));
  if (!k->sharedMessage.empty() && !sight.otherUsersProcesses) {
    const FileFacts& f = k->sharedFacts;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", f.permissions & 07777);
    Warning(k->problems, s.paths.mail + k->sharedMessage,
            "other users may write it (" + UserName(f.owner) + ":" + GroupName(f.group) +
                ", mode " + mode + "), no lease can be had in MAIL" + reason +
                ", and /proc shows user " + RunningUserName() +
                " the open files of its own processes only: " +
                unseen("a process of another user", "it"));
  }
}

}  // namespace

void MessageReplaceProblems(const Folder& mail, const std::string& mailPath,
                            const std::string& entry, std::vector<Problem>* problems) {
  // A message is replaced by a new file beside it, renamed over it: the
  // mail directory must take new names from the running user.
  int error = 0;
  if (entry.empty()) {
    if (!MayCreateIn(mail, &error))
      Error(problems, mailPath,
            "the running user cannot create files in it: " + ErrorText(error) +
                "; every signing run fails");
    return;
  }
  if (!MayRead(mail, entry, &error))
    Error(problems, mailPath + entry,
          "the running user cannot read it: " + ErrorText(error) + "; the run that reaches it fails");
  // Its replacement keeps its owner and group, which only the owner (or
  // root) can give; anyone else's run fails at it.
  FileFacts facts;
  if (!StatIn(mail, entry, &facts, &error)) return;
  if (const int owner = KeepOwnerError(facts.owner, facts.group); owner != 0)
    Error(problems, mailPath + entry,
          KeepOwnerText("", owner, facts.owner, facts.group) +
              "; the run that reaches it fails");
}

std::vector<Problem> StationProblems(RunState* run) {
  SigningState& s = run->signing;
  std::vector<Problem> problems;
  const std::string& programPath = run->signing.paths.program;
  Folder program;
  if (!OpenFolder(programPath, &program)) {
    Error(&problems, programPath.empty() ? "." : programPath,
          IsMissingFile(program.error) ? "no such directory"
                                       : "the station's directory could not be opened: " +
                                             ErrorText(program.error));
    return problems;
  }

  const std::string cfgPath = programPath + kConfigName;
  TextReader cfg;
  if (OpenTextReader(cfgPath, &cfg)) {
    CheckConfigFile(&cfg, PathAsFound(cfgPath), &s.options, &problems);
    CloseTextReader(&cfg);
  } else if (!IsMissingFile(cfg.error)) {
    Error(&problems, cfgPath, "could not be read: " + ErrorText(cfg.error));
  }
  for (Problem& p : ForwardProblems(*run, program, cfgPath)) problems.push_back(std::move(p));

  // The station as a run that changes nothing opens it; its log goes nowhere.
  s.dryRun = true;
  OpenStation(&s);
  Console quiet;
  quiet.plain = true;
  quiet.holdLog = true;
  quiet.machine = s.machine;
  Console* const console = s.console;
  s.console = &quiet;

  StationCheck k;
  k.s = &s;
  k.problems = &problems;
  CheckLanguageFile(&k);
  BidMark mark;
  Failure failure;
  if (!LoadBidMark(s.programFolder, &mark, &failure))
    Error(&problems, programPath + kBidMarkName, "could not be read: " + failure.text);
  // The marks a killed run journaled count, as the run would find them.
  else if (!SettleMarkJournal(s.programFolder, s.mailFolder, &mark, &failure))
    Error(&problems, programPath + kMarkJournalName, failure.text + ": every run stops here");

  const std::string mailPath = programPath + "MAIL";
  if (s.mailFolder.fd < 0)
    Error(&problems, mailPath,
          IsMissingFile(s.mailFolder.error) ? "not found: every message is passed over as not found"
                                      : "could not be opened: " + ErrorText(s.mailFolder.error));
  else
    MessageReplaceProblems(s.mailFolder, s.paths.mail, "", &problems);

  CheckPendingMessages(&k, mark);
  CheckWriterSight(&k);
  CheckConfiguredTemplates(&k);
  CheckLetterCaseTwins(&problems, s.mailFolder, s.paths.mail, IsMessageName);
  CheckLetterCaseTwins(&problems, s.programFolder, programPath, IsTemplateName);
  CheckQuoteFile(&k);
  s.console = console;
  return problems;
}

int CheckStation(RunState* run) {
  const Machine& p = *run->signing.machine;
  const std::vector<Problem> problems = StationProblems(run);
  std::string out;
  bool error = false;
  for (const Problem& problem : problems) {
    out += ProblemLine(problem);
    error = error || problem.severity == Severity::kError;
  }
  if (!out.empty()) p.writeOut(p.ctx, out);
  return error ? 1 : 0;
}
