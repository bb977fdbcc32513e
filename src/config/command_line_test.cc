/*
 * Checks how an argument list becomes a CommandLine, and the exact wording of the texts built from
 * it. A table of short lists covers the action and the forward flag; the tests after it cover
 * option values, complaints, conflicting options and ignored words. The parser is handed plain
 * vectors of strings, so the cases need no process or file of their own. The last tests take the
 * two help texts apart and tie the short one to kProgramTitle and kVersionLine.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/version.h"

namespace {

// Rows with several arguments also fix the order of reading: the first word that asks for help or
// the version, or is refused, ends the look. So {"/F", "/H"} forwards and {"/H", "/F",
// "--version"} does not.
TEST(ParseCommandLine, Cases) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    CommandLineAction action;
    // Compared for help and refused lines too: a /F read before the word that ends the look keeps
    // its effect.
    bool forward;
  } cases[] = {
      {"NoArguments", {}, CommandLineAction::kRun, false},
      {"Forward", {"/F"}, CommandLineAction::kRun, true},
      {"ForwardLowerCase", {"/f"}, CommandLineAction::kRun, true},
      {"ForwardTwice", {"/F", "/f"}, CommandLineAction::kRun, true},
      {"HelpLowerCase", {"/h"}, CommandLineAction::kHelp, false},
      {"OnlyBeginsWithTheSwitch", {"/FX", "/HELP", "/F-"}, CommandLineAction::kRun, false},
      // The words of a DOS command line: split at every byte up to 32.
      {"EndedByACarriageReturn", {"/F\r"}, CommandLineAction::kRun, true},
      {"TwoWordsInOne", {"/F /H"}, CommandLineAction::kHelp, true},
      {"TabAndBlanks", {" \t/f\x01"}, CommandLineAction::kRun, true},
      {"HyphenForms", {"-F", "-H", "-f"}, CommandLineAction::kRun, false},
      // What Linux and DOS users type for help is the help.
      {"ShortHelp", {"/F", "-h"}, CommandLineAction::kFullHelp, true},
      {"QuestionMarkHelp", {"-?", "--bogus"}, CommandLineAction::kFullHelp, false},
      {"DosQuestionMarkHelp", {"/?"}, CommandLineAction::kFullHelp, false},
      {"ShortHelpIsExact", {"-hx", "/??", "-?x"}, CommandLineAction::kRun, false},
      {"OtherWordsIgnored", {"F", "x", "", "/"}, CommandLineAction::kRun, false},
      {"ForwardThenHelp", {"/F", "/H"}, CommandLineAction::kHelp, true},
      {"HelpStopsTheLook", {"/H", "/F", "--version"}, CommandLineAction::kHelp, false},
      {"GnuHelp", {"x", "--help", "/F"}, CommandLineAction::kFullHelp, false},
      {"GnuVersion", {"--version", "/F", "/H"}, CommandLineAction::kVersion, false},
      {"HyphenFormsStayIgnored", {"-help", "-version", "-n", "-q"}, CommandLineAction::kRun, false},
      // Only the exact GNU forms: anything else that begins with "--" is refused.
      {"GnuFormsExactOnly", {"--HELP"}, CommandLineAction::kWrongOption, false},
      {"GnuFormsExactOnly2", {"--help=x"}, CommandLineAction::kWrongOption, false},
      {"Unknown", {"/F", "--bogus", "/H"}, CommandLineAction::kWrongOption, true},
      {"HelpBeforeAWrongOne", {"/H", "--bogus"}, CommandLineAction::kHelp, false},
      {"StationWithoutDirectory", {"--station"}, CommandLineAction::kWrongOption, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.forwardWhenDone, c.forward);
  }
}

TEST(ParseCommandLine, LinuxOptions) {
  CommandLine c = ParseCommandLine({"--station", "/var/bbs", "--dry-run", "--quiet"});
  EXPECT_EQ(c.action, CommandLineAction::kRun);
  EXPECT_EQ(c.station, "/var/bbs");
  EXPECT_TRUE(c.dryRun);
  EXPECT_TRUE(c.quiet);
  EXPECT_FALSE(c.check);
  // The assignment replaces the whole result, so nothing from the call above lingers in the checks
  // that follow.
  c = ParseCommandLine({"--station=/srv/bbs", "--check"});
  EXPECT_EQ(c.station, "/srv/bbs");
  EXPECT_TRUE(c.check);
  c = ParseCommandLine({"--dry-run", "--bogus"});
  EXPECT_EQ(c.action, CommandLineAction::kWrongOption);
  EXPECT_EQ(c.complaint,
            "penmark: unrecognized option '--bogus'\nTry 'penmark --help' for more information.\n");
  c = ParseCommandLine({"--station"});
  EXPECT_EQ(c.complaint,
            "penmark: option '--station' requires an argument\n"
            "Try 'penmark --help' for more information.\n");
}

TEST(ParseCommandLine, ForwardCommand) {
  // Taken as one argument, as written (the run puts it over FORWARDCMD=
  // once PENMARK.CFG is read).
  CommandLine c = ParseCommandLine({"/F", "--forward-command", "tmux send-keys -t bbs -l \" FWD\""});
  EXPECT_EQ(c.action, CommandLineAction::kRun);
  EXPECT_EQ(c.forwardCommand, "tmux send-keys -t bbs -l \" FWD\"");
  EXPECT_TRUE(c.forwardWhenDone);
  c = ParseCommandLine({"--forward-command=cat >keys", "--dry-run"});
  EXPECT_EQ(c.forwardCommand, "cat >keys");
  EXPECT_TRUE(c.dryRun);
  // The last one counts.
  EXPECT_EQ(ParseCommandLine({"--forward-command", "a", "--forward-command=b"}).forwardCommand, "b");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--forward-command"}, {"--forward-command", ""}}) {
    // An option at the very end and one followed by an empty argument get the same complaint, so
    // an empty command never counts as one given.
    c = ParseCommandLine(args);
    EXPECT_EQ(c.action, CommandLineAction::kWrongOption);
    EXPECT_EQ(c.complaint,
              "penmark: option '--forward-command' requires an argument\n"
              "Try 'penmark --help' for more information.\n");
  }
  // With "=" but nothing after it, the word is refused as unrecognized rather than as lacking its
  // argument, and is quoted with its "=".
  EXPECT_EQ(ParseCommandLine({"--forward-command="}).complaint,
            "penmark: unrecognized option '--forward-command='\n"
            "Try 'penmark --help' for more information.\n");
  // Taken whole, blanks and all, as is any "--" option.
  c = ParseCommandLine({"--forward-command", "/F /H"});
  // As an argument of its own "/F /H" would be two words and ask for help; as a value it is kept
  // whole and sets no flag.
  EXPECT_EQ(c.forwardCommand, "/F /H");
  EXPECT_FALSE(c.forwardWhenDone);
  EXPECT_EQ(ParseCommandLine({"--station", " bbs\r"}).station, " bbs\r");
  // The trailing CR makes this a different word from --quiet, and the complaint spells it as a
  // backslash and an r.
  EXPECT_EQ(ParseCommandLine({"--quiet\r"}).complaint,
            "penmark: unrecognized option '--quiet\\r'\n"
            "Try 'penmark --help' for more information.\n");
}

TEST(ParseCommandLine, CheckAndDryRunCannotGoTogether) {
  // The two options conflict in either order and with another word between them; the complaint
  // names --check first both times.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--check", "--dry-run"},
                                                                {"--dry-run", "/F", "--check"}}) {
    const CommandLine c = ParseCommandLine(args);
    EXPECT_EQ(c.action, CommandLineAction::kWrongOption);
    EXPECT_EQ(c.complaint,
              "penmark: --check and --dry-run cannot be used together\n"
              "Try 'penmark --help' for more information.\n");
  }
}

TEST(ParseCommandLine, IgnoredWordsAreNamedOnceEach) {
  // Here "-n" and "-q" are kept, "/F" is used, "-n\r" is a second "-n" and is dropped, "/FX" is no
  // switch, and "x\x1b" leaves "x".
  const CommandLine c = ParseCommandLine({"-n", "/F", "-q", "-n\r", "/FX", "x\x1b"});
  EXPECT_EQ(c.action, CommandLineAction::kRun);
  EXPECT_TRUE(c.forwardWhenDone);
  // ESC is a blank of the DOS command line too.
  EXPECT_EQ(c.ignored, (std::vector<std::string>{"-n", "-q", "/FX", "x"}));
  EXPECT_EQ(IgnoredArgumentsText(c),
            "penmark: ignored argument '-n' (see 'penmark --help')\n"
            "penmark: ignored argument '-q' (see 'penmark --help')\n"
            "penmark: ignored argument '/FX' (see 'penmark --help')\n"
            "penmark: ignored argument 'x' (see 'penmark --help')\n");
  EXPECT_EQ(IgnoredArgumentsText(ParseCommandLine({"/F", "--quiet"})), "");
}

TEST(FullHelpText, TheGnuLayout) {
  const std::string help = FullHelpText();
  std::vector<std::string> lines;
  // Cuts the text at its newlines, leaving them out. The next line starts at end + 1, so the loop
  // counts on the text ending with a newline; lines.back() is then the last line of words, not an
  // empty one.
  for (size_t at = 0; at < help.size();) {
    const size_t end = help.find('\n', at);
    lines.push_back(help.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines.front(), "Usage: penmark [/F] [OPTION]...");
  EXPECT_EQ(lines.back(), "See penmark(1) and penmark.cfg(5) for the whole manual.");
  // Every option in one table whose texts start in one column.
  size_t column = 0;
  // The blanks before and after a name are part of the match, so "  /H " is not found as the start
  // of a longer name.
  for (const char* option : {"  /F ", "  /H ", "  -h, -?, /?, --help ", "      --version ",
                             "      --station DIR ", "      --dry-run ", "      --check ",
                             "      --quiet ", "      --forward-command CMD "}) {
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(option, 0) == 0;
    });
    ASSERT_NE(line, lines.end()) << option;
    // Looks past the option itself, so the blanks inside "  -h, -?, /?, --help " are not taken for
    // the gap before the text.
    const size_t text = line->find_first_not_of(' ', std::string(option).size());
    // The first option sets the column for the rest. 0 can stand for "not set", since a text never
    // starts before the end of its option.
    if (column == 0) column = text;
    EXPECT_EQ(text, column) << *line;
  }
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(help.find('\r'), std::string::npos);
}

TEST(HelpText, SixLinesWithNewlines) {
  // Title, empty line, heading, the one switch, empty line, pointer to the documentation: six
  // lines, each ended by a bare newline.
  EXPECT_EQ(HelpText(), std::string(kProgramTitle) +
                            "\n\nPENMARK options:\n/F      -   Forward messages when signed.\n\n"
                            "Please refer to the documentation for more info.\n");
}

TEST(HelpText, TitleNamesTheVersionAndFitsTheFrame) {
  EXPECT_STREQ(kVersionLine, "PENMARK version 2.5");
  const std::string title = kProgramTitle;
  // With position 0, rfind tests only the start, so this holds just when the title begins with the
  // version line.
  EXPECT_EQ(title.rfind(kVersionLine, 0), 0u);
  EXPECT_GT(title.size(), std::strlen(kVersionLine));  // the credit follows
  EXPECT_LE(title.size(), 75u);
}

}  // namespace
