/*
 * Reports the lines of PENMARK.CFG that have no effect, or less effect than their words suggest.
 * CheckConfigFile reads line by line and hands each line to CheckLine and then to ApplyConfigLine,
 * which fills the options as a normal run would. ConfigCheck carries the line number and the
 * counts that span lines. The list checks split with NextCallsign and NextNoSignItem, the same
 * functions the reader uses, so both see the same items. Checks on the finished options follow the
 * loop, and the findings are then sorted by line.
 */
#include "config/config_check.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "config/config_file.h"
#include "pc/codepage.h"
#include "pc/letter_case.h"
#include "core/failure.h"
#include "platform/file.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// |shorter| is |longer| with one character left out.
bool OneLetterMissing(std::string_view shorter, std::string_view longer) {
  if (shorter.size() + 1 != longer.size()) return false;
  size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  // Past the common start, dropping one letter of |longer| must give the same tail: "NICERE" and
  // "NICE_RE" part at index 4, and "RE" is left of both.
  return shorter.substr(i) == longer.substr(i + 1);
}

// A cp437 line of the file, quoted for the output.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += Cp437ToUtf8(text);
  quoted += '\'';
  return quoted;
}

struct ConfigCheck {
  std::string shown;
  std::vector<Problem>* problems;
  int lineNumber = 0;
  int supCallLine = 0;     // the line of the last SUPCALL=, 0 before one
  unsigned noSignRows = 0;   // NOSIGN items so far, over the whole file
  int plusSignLine = 0;    // the line of the last 7PLUSSIGN=
};

void Add(ConfigCheck* k, int line, std::string text, Severity severity) {
  k->problems->push_back(Problem{k->shown, line, std::move(text), severity});
}

void CheckCallsign(ConfigCheck* k, std::string_view call) {
  if (call.size() <= kCallsignMax) return;
  Add(k, k->lineNumber,
      "callsign " + Quoted(call) + " is longer than six characters; " +
          Quoted(call.substr(0, kCallsignMax)) + " is used",
      Severity::kWarning);
}

void CheckSupCalls(ConfigCheck* k, std::string_view rest) {
  if (k->supCallLine != 0)
    Add(k, k->lineNumber,
        "a second SUPCALL= line: its callsigns overwrite those of line " +
            std::to_string(k->supCallLine) + ", slot by slot",
        Severity::kWarning);
  // Set after the test above, so a third SUPCALL= line is told about the second.
  k->supCallLine = k->lineNumber;
  std::string_view call;
  // Goes on past the seventh slot, where the reader stops, so that each leftover callsign is
  // named.
  for (size_t slot = 0; NextCallsign(&rest, &call); ++slot) {
    if (slot >= kSupCallSlots)
      Add(k, k->lineNumber,
          "callsign " + Quoted(call) + " is beyond the seventh SUPCALL slot and is not used",
          Severity::kWarning);
    else
      CheckCallsign(k, call);
  }
}

void CheckNoSign(ConfigCheck* k, std::string_view rest) {
  std::string_view item;
  while (NextNoSignItem(&rest, &item)) {
    const std::string_view call = item.substr(0, item.find(','));
    // Counted before the other tests, so an empty item uses up a row too. The thirtieth item finds
    // 29 and passes, the thirty-first finds 30 and is reported.
    if (k->noSignRows++ >= kNoSignRows)
      // Its mail would be signed: what the station said it did not want.
      Add(k, k->lineNumber,
          "NOSIGN callsign " + Quoted(call) +
              " is beyond the thirtieth row and is not used: its mail is signed",
          Severity::kError);
    else if (item.empty())
      Add(k, k->lineNumber, "blanks at the end of the NOSIGN list take a row of the thirty",
          Severity::kWarning);
    else
      CheckCallsign(k, call);
  }
}

void CheckLine(ConfigCheck* k, const std::string& line) {
  if (line.empty() || line[0] == '#' || Trimmed(line).empty()) return;
  if (!IsSettingLine(line)) {
    std::string text = Quoted(line) + " is not a setting";
    const size_t equals = line.find('=');
    if (equals != std::string::npos && equals > 0 && IsBlank(line[equals - 1]))
      text += " (no blank may stand before '=')";
    const std::string fix = SuggestedSetting(line);
    if (!fix.empty()) text += "; did you mean " + Quoted(fix) + "?";
    Add(k, k->lineNumber, text, Severity::kWarning);
    return;
  }
  // Only for recognizing the name; the lists are cut from |line|, so callsigns are quoted in their
  // own letter case.
  const std::string upper = UpperCase(line);
  if (upper.starts_with("SUPCALL=")) CheckSupCalls(k, std::string_view(line).substr(8));
  if (upper.starts_with("NOSIGN=")) CheckNoSign(k, std::string_view(line).substr(7));
  if (upper.starts_with("7PLUSSIGN=")) k->plusSignLine = k->lineNumber;
}

}  // namespace

std::string ProblemLine(const Problem& p) {
  // A file's name is a station's bytes too: no control byte reaches the terminal.
  std::string out = ControlsAsGlyphs(p.file) + ":";
  if (p.line > 0) out += std::to_string(p.line) + ":";
  out += p.severity == Severity::kError ? " error: " : " warning: ";
  return out + ControlsAsGlyphs(p.text) + "\n";
}

std::string SuggestedSetting(const std::string& line) {
  const std::string_view t = Trimmed(line);
  // The name: one word before "=" (blanks around "=" taken out), or else
  // the first word; what follows it is kept as written.
  std::string name;
  std::string_view rest;
  const size_t equals = t.find('=');
  const std::string_view before = Trimmed(t.substr(0, equals));
  // "supcall = AB1CD" gives "SUPCALL=" and "AB1CD"; with several words before "=" the first word
  // alone is tried as the name.
  if (equals != std::string_view::npos && before.find_first_of(" \t") == std::string_view::npos) {
    name = UpperCase(before) + "=";
    rest = Trimmed(t.substr(equals + 1));
  } else {
    const size_t blank = t.find_first_of(" \t");
    name = UpperCase(t.substr(0, blank));
    // The blank stays in |rest|, so "ack-p now" comes out as "ACK_P now".
    if (blank != std::string_view::npos) rest = t.substr(blank);
  }
  for (char& c : name)
    if (c == '-') c = '_';
  // "=" can be the missing letter: "SUPCALL AB1CD" becomes "SUPCALL= AB1CD", whose blank the
  // reader skips.
  for (std::string_view setting : kSettingNames)
    if (name == setting || OneLetterMissing(name, setting)) return std::string(setting) + std::string(rest);
  return "";
}

void CheckConfigFile(TextReader* cfg, const std::string& shown, SignerOptions* options,
                     std::vector<Problem>* problems) {
  // Findings already in the list keep their places: only those from here on are sorted.
  const size_t first = problems->size();
  ConfigCheck k;
  k.shown = shown;
  k.problems = problems;
  UseOperatorRules(cfg, OperatorText::kAsWritten);
  std::string line;
  while (!TextAtEnd(cfg)) {
    ReadTextLine(cfg, &line);
    ++k.lineNumber;
    CheckLine(&k, line);
    ApplyConfigLine(line, options);
  }
  // What follows the failure is unknown, so the checks of the whole file would judge half-read
  // options. The findings are in line order already, with this one last.
  if (cfg->error != 0) {
    Add(&k, 0, "could not be read to its end: " + ErrorText(cfg->error), Severity::kError);
    return;
  }
  if (!options->plusSignBase.empty() && options->skip7Plus)
    Add(&k, k.plusSignLine, "'7PLUSSIGN' does not work without '7PLUS_TOO'", Severity::kWarning);
  if (options->supCalls[0].empty() && !options->acd)
    Add(&k, 0, "'NO_ACD' is set and no callsign is set with SUPCALL=: nothing can be signed",
        Severity::kError);  // the reader's configuration error: every run ends with it
  // In the order of the lines, those of the whole file last.
  std::stable_sort(problems->begin() + static_cast<std::ptrdiff_t>(first), problems->end(),
                   [](const Problem& a, const Problem& b) {
                     return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
                   });
}
