#include "config/config_file.h"

#include <cstdio>
#include <string_view>

#include "pc/console.h"
#include "pc/letter_case.h"
#include "platform/folder.h"
#include "platform/identity.h"
#include "core/failure.h"
#include "platform/file.h"
#include "template/language.h"

namespace {

ConfigNotice Alert(std::string title, std::string text) {
  ConfigNotice n;
  n.title = std::move(title);
  n.text = std::move(text);
  return n;
}

ConfigNotice Unreadable(std::string file, std::string reason) {
  ConfigNotice n;
  n.file = std::move(file);
  n.text = std::move(reason);
  return n;
}

// The first |n| bytes of |s|, upper-cased, are |keyword|.
bool KeywordAt(std::string_view s, std::string_view keyword) {
  return UpperCase(s.substr(0, keyword.size())) == keyword;
}

void DropLeadingSpaces(std::string_view* w) {
  while (!w->empty() && w->front() == ' ') w->remove_prefix(1);
}

// "SUPCALL=": fills the slots from the first on; what is left past the
// seventh stays in |w|.
void ReadCallsignList(std::string* w, SignerOptions* o) {
  std::string_view rest = std::string_view(*w).substr(8);
  std::string_view call;
  for (size_t slot = 0; slot < kSupCallSlots && NextCallsign(&rest, &call); ++slot)
    o->supCalls[slot] = Truncated(call, kCallsignMax);
  *w = std::string(rest);
}

// "NOSIGN=": adds rows, 30 over the whole file; what is left past the
// thirtieth stays in |w|.
void ReadNoSignList(std::string* w, SignerOptions* o) {
  std::string_view rest = std::string_view(*w).substr(7);
  std::string_view item;
  while (o->noSignCount < kNoSignRows && NextNoSignItem(&rest, &item)) {
    NoSignEntry& row = o->noSign[o->noSignCount];
    const size_t comma = item.find(',');
    row.callsign = Truncated(item.substr(0, comma), kCallsignMax);
    if (comma != std::string_view::npos) row.fileBase = Truncated(item.substr(comma + 1), kFileBaseMax);
    ++o->noSignCount;
  }
  *w = std::string(rest);
}

// "7PLUSSIGN=", on the upper-cased line: the base name after "=" and any
// spaces, up to its first ".".
void ReadPlusSignName(std::string w, SignerOptions* o) {
  w.erase(0, w.find('=') + 1);
  w.erase(0, w.find_first_not_of(' '));
  size_t dot = w.find('.');
  if (dot != std::string::npos) w.erase(dot);
  o->plusSignBase = Truncated(w, kFileBaseMax);
}

}  // namespace

bool NextCallsign(std::string_view* rest, std::string_view* item) {
  // One byte left, even a blank, ends the list.
  if (rest->size() <= 1) return false;
  DropLeadingSpaces(rest);
  const size_t space = rest->find(' ');
  *item = rest->substr(0, space);
  // The blank after it is dropped with the blanks before the next.
  rest->remove_prefix(space == std::string_view::npos ? rest->size() : space);
  return true;
}

bool NextNoSignItem(std::string_view* rest, std::string_view* item) {
  if (rest->empty()) return false;
  DropLeadingSpaces(rest);
  // Blanks at the end still make one, empty, item.
  const size_t space = rest->find(' ');
  *item = rest->substr(0, space);
  rest->remove_prefix(space == std::string_view::npos ? rest->size() : space + 1);
  return true;
}

bool IsUtf8CharsetName(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  const std::string upper = UpperCase(value);
  return upper == "UTF-8" || upper == "UTF8";
}

bool IsSettingLine(std::string_view line) {
  if (!line.empty() && line[0] == '#') return false;
  for (std::string_view name : kSettingNames)
    if (KeywordAt(line, name)) return true;
  return false;
}

void ApplyConfigLine(const std::string& line, SignerOptions* o) {
  if (!line.empty() && line[0] == '#') return;
  // The settings of this platform take their whole line: the command as
  // written, the character set in any letter case.
  if (KeywordAt(line, "FORWARDCMD=")) {
    o->forwardCommand = line.substr(11);
    return;
  }
  if (KeywordAt(line, "CHARSET=")) {
    o->utf8Templates = IsUtf8CharsetName(line.substr(8));
    return;
  }
  // Each step works on what the step before left of the line.
  std::string w = line;
  if (KeywordAt(w, "SUPCALL=")) ReadCallsignList(&w, o);
  if (KeywordAt(w, "NOSIGN=")) ReadNoSignList(&w, o);
  w = UpperCase(w);
  if (w.starts_with("COPYMSG_OFF")) o->copyLine = false;
  if (w.starts_with("ACK_P")) o->ackP = true;
  if (w.starts_with("KEEPLINE")) o->removeHostLine = false;
  if (w.starts_with("NICE_RE")) o->niceRe = true;
  if (w.starts_with("NO_ACD")) o->acd = false;
  if (w.starts_with("7PLUS_TOO")) o->skip7Plus = false;
  if (w.starts_with("7PLUSSIGN=")) ReadPlusSignName(w, o);
}

bool LoadConfigFrom(TextReader* cfg, SignerOptions* o, std::vector<ConfigNotice>* notices) {
  if (cfg) {
    // Written with any editor: CR LF, CR or LF, perhaps a byte order mark.
    UseOperatorRules(cfg, OperatorText::kAsWritten);
    std::string line;
    while (!TextAtEnd(cfg)) {
      ReadTextLine(cfg, &line);
      ApplyConfigLine(line, o);
    }
    const int readError = cfg->error;
    CloseTextReader(cfg);
    if (readError != 0) {
      const std::string first = "'PENMARK.CFG' could not be read to its end:";
      notices->push_back(
          Alert("Config error:", first + kLineBreak + Truncated(ErrorText(readError), first.size())));
      return false;
    }
    if (!o->plusSignBase.empty() && o->skip7Plus)
      notices->push_back(Alert("Config warning:", "'7PLUSSIGN' DOES NOT work without '7PLUS_TOO' !"));
    if (o->supCalls[0].empty() && !o->acd) {
      notices->push_back(Alert("Config error:", std::string("Automatic Call Detect (ACD) is OFF") +
                                                    kLineBreak + "and no callsigns are set !"));
      notices->push_back(Alert("Advisory", std::string("Use SUPCALL= to set your callsign or remove "
                                                       "'NO_ACD'.") +
                                               kLineBreak + "(From  your 'PENMARK.CFG')"));
      return false;
    }
  }
  return true;
}

namespace {

// The settings from the file in the program's directory, if any.
bool ReadConfigFile(const std::string& programPath, SignerOptions* o,
                    std::vector<ConfigNotice>* notices) {
  FileDescriptor file;
  FileFacts facts;
  int error = 0;
  if (OpenRegularFile(programPath + kConfigName, &file, &error, &facts)) {
    TextReader cfg;
    AdoptTextReader(ReleaseFile(&file), &cfg);
    if (!LoadConfigFrom(&cfg, o, notices)) return false;
    const std::string refusal = ForwardCommandRefusal(facts);
    if (!o->forwardCommand.empty() && !refusal.empty())
      o->forwardRefusal = refusal + "; its FORWARDCMD was not run";
    return true;
  }
  // Without the file every setting keeps its value, silently. A file that is
  // there but cannot be read could hold a NOSIGN list: the run does not go
  // on without it.
  if (IsMissingFile(error)) return LoadConfigFrom(nullptr, o, notices);
  notices->push_back(Unreadable(kConfigName, ErrorText(error)));
  return false;
}

}  // namespace

std::string ForwardCommandRefusal(const FileFacts& facts) {
  const bool owned = facts.owner == WorkingUser() || facts.owner == 0;
  if (owned && !facts.othersMayWrite) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", facts.permissions & 07777);
  return std::string(kConfigName) + " can be changed by other users (" + UserName(facts.owner) +
         ":" + GroupName(facts.group) + ", mode " + mode + ")";
}

bool LoadConfig(const StationPaths& paths, SignerOptions* o, LanguageTable* language,
                std::vector<ConfigNotice>* notices) {
  for (std::string& call : o->supCalls) call.clear();
  for (NoSignEntry& row : o->noSign) row = NoSignEntry();
  if (!ReadConfigFile(paths.program, o, notices)) return false;
  Failure failure;
  if (!LoadLanguageTable(paths.work, language, &failure)) {
    notices->push_back(Unreadable(kLanguageFileName, failure.text));
    return false;
  }
  return true;
}
