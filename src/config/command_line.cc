/*
 * Turns the program's arguments into a CommandLine and produces the texts that go with it:
 * complaints, notes on ignored words and two help screens. Arguments are first cut into words,
 * then read from left to right; a help or version request, or a wrong option, ends the reading at
 * once, so later words have no effect. Splitting and reading share one test for options that take
 * a value, which keeps them agreed on which word is a value. Nothing here prints or exits; the
 * caller acts on the returned action and strings.
 */
#include "config/command_line.h"

#include <algorithm>
#include <cstdio>

#include "core/version.h"
#include "pc/letter_case.h"

namespace {

constexpr char kTryHelp[] = "Try 'penmark --help' for more information.\n";

// An argument as standard error shows it: control bytes as C escapes, so a
// CR from a crontab is seen.
std::string Shown(const std::string& arg) {
  std::string shown;
  // The unsigned type keeps bytes from 128 up out of the control range, so they pass through
  // unchanged.
  for (unsigned char c : arg) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 32 || c == 127) {
      // Five bytes hold a backslash, 'x', two hex digits and the terminating NUL: byte 27 becomes
      // \x1B.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Works on a copy of the settings read so far. The complaint must end in a newline, since the hint
// is appended directly to it.
CommandLine Wrong(CommandLine c, std::string complaint) {
  c.action = CommandLineAction::kWrongOption;
  c.complaint = std::move(complaint) + kTryHelp;
  return c;
}

// An option added here also needs its own branch in ParseCommandLine, which stores the value of
// anything but "--station" as the forward command.
bool TakesValue(const std::string& option) {
  return option == "--station" || option == "--forward-command";
}

// The words of |args|, as above.
std::vector<std::string> WordsOf(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  bool valueNext = false;
  for (const std::string& arg : args) {
    if (valueNext || arg.starts_with("--")) {
      // A value is never itself taken as an option: in "--station --station x" the second word is
      // the value, and "x" is split as usual.
      valueNext = !valueNext && TakesValue(arg);
      words.push_back(arg);
      continue;
    }
    std::string word;
    // The added space flushes the last word, which would otherwise be lost when the argument ends
    // without a separator.
    for (char c : arg + ' ') {
      if (static_cast<unsigned char>(c) > 32) {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
  }
  return words;
}

void Ignore(CommandLine* c, const std::string& word) {
  // The comparison is exact, so "-f" and "-F" are both kept.
  if (std::find(c->ignored.begin(), c->ignored.end(), word) == c->ignored.end())
    c->ignored.push_back(word);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  const std::vector<std::string> words = WordsOf(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& arg = words[i];
    // Only the DOS switches are matched in upper case; "--HELP" is an unrecognized option.
    const std::string upper = UpperCase(arg);
    if (upper == "/F") {
      c.forwardWhenDone = true;
      continue;
    }
    if (upper == "/H") {
      c.action = CommandLineAction::kHelp;
      return c;
    }
    // What a Linux or DOS user types for help ("-H" stays ignored, as on DOS).
    if (arg == "-h" || arg == "-?" || arg == "/?") {
      c.action = CommandLineAction::kFullHelp;
      return c;
    }
    if (!arg.starts_with("--")) {
      Ignore(&c, arg);
      continue;
    }
    if (arg == "--help") {
      c.action = CommandLineAction::kFullHelp;
      return c;
    }
    if (arg == "--version") {
      c.action = CommandLineAction::kVersion;
      return c;
    }
    if (arg == "--dry-run") {
      c.dryRun = true;
    } else if (arg == "--check") {
      c.check = true;
    } else if (arg == "--quiet") {
      c.quiet = true;
    } else if (TakesValue(arg)) {
      // The end test must come first, as it guards the index. An empty value can get here because
      // values skip the splitting.
      if (i + 1 == words.size() || words[i + 1].empty())
        return Wrong(c, "penmark: option '" + arg + "' requires an argument\n");
      (arg == "--station" ? c.station : c.forwardCommand) = words[++i];
    } else if (arg.starts_with("--station=") && arg.size() > 10) {
      c.station = arg.substr(10);
    } else if (arg.starts_with("--forward-command=") && arg.size() > 18) {
      c.forwardCommand = arg.substr(18);
    } else {
      return Wrong(c, "penmark: unrecognized option '" + Shown(arg) + "'\n");
    }
    // Tested after each option, so the conflict is found in either order, but a "--help" placed
    // before the second of the two wins.
    if (c.check && c.dryRun)
      return Wrong(c, "penmark: --check and --dry-run cannot be used together\n");
  }
  return c;
}

bool MayUseScreen(const std::vector<std::string>& args) {
  const CommandLine c = ParseCommandLine(args);
  return c.action == CommandLineAction::kRun && !c.dryRun && !c.check;
}

std::string IgnoredArgumentsText(const CommandLine& line) {
  // Stays empty when nothing was ignored.
  std::string text;
  for (const std::string& word : line.ignored)
    text += "penmark: ignored argument '" + Shown(word) + "' (see 'penmark --help')\n";
  return text;
}

std::string HelpText() {
  return std::string(kProgramTitle) +
         "\n"
         "\n"
         "PENMARK options:\n"
         "/F      -   Forward messages when signed.\n"
         "\n"
         "Please refer to the documentation for more info.\n";
}

std::string FullHelpText() {
  return "Usage: penmark [/F] [OPTION]...\n"
         "Sign the station's own messages on the QUAYNET host, in place: a header\n"
         "before each and a signature after it, from the station's templates.\n"
         "\n"
         "  /F                         forward when done: hand the host \" FWD\" and Enter\n"
         "  /H                         the short help of the DOS program\n"
         "  -h, -?, /?, --help         this help\n"
         "      --version              the version\n"
         "      --station DIR          the station's files are in DIR (default: the\n"
         "                             program's directory if it holds QUAYNET.DMS,\n"
         "                             else the current directory)\n"
         "      --dry-run              show what a run would change, as diffs, and\n"
         "                             change nothing\n"
         "      --check                list the problems of the station's files, and\n"
         "                             change nothing (exit status 1 for an error)\n"
         "      --quiet                write nothing when nothing was signed and all\n"
         "                             went well\n"
         "      --forward-command CMD  hand the forward to CMD (over FORWARDCMD= of\n"
         "                             PENMARK.CFG)\n"
         "\n"
         "Other words are ignored, and named on standard error. Exit status: 0 after\n"
         "a normal end, 1 when --check found an error, 2 for a wrong option, 255 after\n"
         "a fatal error.\n"
         "See penmark(1) and penmark.cfg(5) for the whole manual.\n";
}
