/*
 * Tests the parser through its results alone: a table of argument lists with the action and the
 * forward flag each must give, then the options that carry values and the exact complaints. The
 * last tests pin the help text and the title it begins with, so a change of wording there has to
 * be made here too.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/version.h"

namespace {

// Each row checks only the action and forwardWhenDone. The flag shows where the look stopped: "/F"
// before "/H" leaves it true, while "/H" before "/F" leaves it false, because the parser has
// returned by then.
TEST(ParseCommandLine, Cases) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    CommandLineAction action;
    bool forward;
  } cases[] = {
      {"NoArguments", {}, CommandLineAction::kRun, false},
      {"Forward", {"/F"}, CommandLineAction::kRun, true},
      {"ForwardLowerCase", {"/f"}, CommandLineAction::kRun, true},
      {"ForwardTwice", {"/F", "/f"}, CommandLineAction::kRun, true},
      {"HelpLowerCase", {"/h"}, CommandLineAction::kHelp, false},
      {"OnlyBeginsWithTheSwitch", {"/FX", "/HELP", "/F "}, CommandLineAction::kRun, false},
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
  // EXPECT_EQ lets the loop go on after a failure, and the trace names the row that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.forwardWhenDone, c.forward);
  }
}

// Covers both spellings of an option with a value, the next argument and the part after "=", along
// with the plain flags.
TEST(ParseCommandLine, LinuxOptions) {
  CommandLine c = ParseCommandLine({"--station", "/var/bbs", "--dry-run", "--quiet"});
  EXPECT_EQ(c.action, CommandLineAction::kRun);
  EXPECT_EQ(c.station, "/var/bbs");
  EXPECT_TRUE(c.dryRun);
  EXPECT_TRUE(c.quiet);
  EXPECT_FALSE(c.check);
  // Each parse starts from a fresh CommandLine, so nothing of the previous arguments carries over
  // into these checks.
  c = ParseCommandLine({"--station=/srv/bbs", "--check"});
  EXPECT_EQ(c.station, "/srv/bbs");
  EXPECT_TRUE(c.check);
  c = ParseCommandLine({"--dry-run", "--bogus"});
  EXPECT_EQ(c.action, CommandLineAction::kWrongOption);
  // The complaint is compared whole, since it goes to standard error as it stands: the reason on
  // one line, then the hint, each with its newline.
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
  // A missing value and an empty one must give the same complaint.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--forward-command"}, {"--forward-command", ""}}) {
    c = ParseCommandLine(args);
    EXPECT_EQ(c.action, CommandLineAction::kWrongOption);
    EXPECT_EQ(c.complaint,
              "penmark: option '--forward-command' requires an argument\n"
              "Try 'penmark --help' for more information.\n");
  }
  // With "=" and nothing after it, the argument is too short for the branch that takes a value, so
  // the complaint is the one for an unknown option and not the one for a missing argument.
  EXPECT_EQ(ParseCommandLine({"--forward-command="}).complaint,
            "penmark: unrecognized option '--forward-command='\n"
            "Try 'penmark --help' for more information.\n");
  // The leading newline in the searched text makes sure that the option begins a line of its own.
  EXPECT_NE(LinuxOptionsText().find("\n--forward-command CMD  hand the forward to CMD"),
            std::string::npos);
}

// The two empty lines, after the title and before the last sentence, are among the six.
TEST(HelpText, SixLinesWithNewlines) {
  EXPECT_EQ(HelpText(), std::string(kProgramTitle) +
                            "\n\nPENMARK options:\n/F      -   Forward messages when signed.\n\n"
                            "Please refer to the documentation for more info.\n");
}

TEST(HelpText, TitleNamesTheVersionAndFitsTheFrame) {
  EXPECT_STREQ(kVersionLine, "PENMARK version 2.5");
  const std::string title = kProgramTitle;
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // title begins with the version line.
  EXPECT_EQ(title.rfind(kVersionLine, 0), 0u);
  EXPECT_GT(title.size(), std::strlen(kVersionLine));  // the credit follows
  EXPECT_LE(title.size(), 75u);
}

}  // namespace
