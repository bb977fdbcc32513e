#include "config/command_line.h"

#include "core/version.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
      {"HyphenForms", {"-F", "-H", "-f", "-h"}, CommandLineAction::kRun, false},
      {"OtherWordsIgnored", {"F", "x", "", "/"}, CommandLineAction::kRun, false},
      {"ForwardThenHelp", {"/F", "/H"}, CommandLineAction::kHelp, true},
      {"HelpStopsTheLook", {"/H", "/F", "--version"}, CommandLineAction::kHelp, false},
      {"GnuHelp", {"x", "--help", "/F"}, CommandLineAction::kHelp, false},
      {"GnuVersion", {"--version", "/F", "/H"}, CommandLineAction::kVersion, false},
      {"GnuFormsExactOnly", {"--HELP", "--Version", "--help=x", "-help", "--versions"},
       CommandLineAction::kRun, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignerOptions o;
    EXPECT_EQ(ParseCommandLine(c.args, &o), c.action);
    EXPECT_EQ(o.forwardWhenDone, c.forward);
    // Nothing else is touched.
    SignerOptions fresh;
    fresh.forwardWhenDone = o.forwardWhenDone;
    EXPECT_EQ(o.copyLine, fresh.copyLine);
    EXPECT_EQ(o.forwardPending, fresh.forwardPending);
    EXPECT_EQ(o.acd, fresh.acd);
  }
}

TEST(HelpText, SixLinesWithNewlines) {
  EXPECT_EQ(HelpText(), std::string(kProgramTitle) +
                            "\n\nPENMARK options:\n/F      -   Forward messages when signed.\n\n"
                            "Please refer to the documentation for more info.\n");
}

TEST(HelpText, TitleNamesTheVersionAndFitsTheFrame) {
  EXPECT_STREQ(kVersionLine, "PENMARK version 2.5");
  const std::string title = kProgramTitle;
  EXPECT_EQ(title.rfind(kVersionLine, 0), 0u);
  EXPECT_GT(title.size(), std::strlen(kVersionLine));  // the credit follows
  EXPECT_LE(title.size(), 75u);
}

}  // namespace
