#include "run/end_of_run.h"

#include <gtest/gtest.h>

#include <csignal>

#include "fake_machine.h"

namespace {

struct EndFixture {
  FakeMachine m;
  Console console;
  RunState run;
  explicit EndFixture(bool plain = false) {
    InitFakeMachine(&m);
    InitFakeConsole(&console, &m, plain);
    run.signing.console = &console;
    run.signing.machine = &m.machine;
    // As during a run: the log window, the cursor hidden.
    SetWindow(&console, 2, 9, 78, 22);
    console.cursorHidden = true;
  }
  void WantForward() {
    run.forwardWhenDone = true;
    run.signing.forwardPending = true;
  }
};

TEST(EndOfRun, NothingSignedNoForward) {
  EndFixture f(/*plain=*/true);
  PressKey(&f.m, 'x');  // plain mode: never waiting, never read
  EXPECT_EQ(EndOfRun(&f.run, 0), 0);
  EXPECT_EQ(f.m.out, "\nNo messages signed.\n");
  EXPECT_EQ(f.m.err, "");
  EXPECT_EQ(f.m.stuffed, "");
  EXPECT_EQ(f.m.endRuns, 1);
}

TEST(EndOfRun, SummaryInTheLogWindowAndTheConsoleGivenBack) {
  EndFixture f;
  f.run.signing.signedCount = 3;
  f.run.savedTextAttr = 7;
  f.console.attr = 0x0F;
  PressKeyAfter(&f.m, 'q', 2000);
  EXPECT_EQ(EndOfRun(&f.run, 0), 0);
  // Line feed, CR, the count line, a line break: the text stands on the
  // log window's second row.
  EXPECT_EQ(ScreenRow(f.console, 10).substr(1, 20), "3 message(s) signed.");
  EXPECT_EQ(f.m.beeps, 1);  // the alert "Press any key or wait 10 seconds"
  EXPECT_EQ(f.m.stuffed, "");
  EXPECT_TRUE(f.m.keys.empty());  // the key that closed the alert is read and dropped
  EXPECT_EQ(f.console.window, (ConsoleWindow{1, 1, 80, 25}));
  EXPECT_EQ(f.console.cursorX, 1);
  EXPECT_EQ(f.console.cursorY, 25);
  EXPECT_EQ(f.console.attr, 7);
  EXPECT_FALSE(f.console.cursorHidden);
  EXPECT_EQ(f.m.endRuns, 1);
}

TEST(EndOfRun, ForwardAnswers) {
  struct Case {
    const char* what;
    int signedCount;
    bool forwardWhenDone, forwardPending;
    int key;  // -1: no key, the alert times out
    const char* stuffed;
    int beeps;
  } cases[] = {
      {"nothing signed, forward, ESC", 0, true, true, kEscKey, "", 1},
      {"nothing signed, forward, other key", 0, true, true, 'y', " FWD\r", 1},
      {"nothing signed, forward, no key", 0, true, true, -1, " FWD\r", 1},
      {"signed, forward, extended key is not ESC", 2, true, true, kExtendedKey + 'P', " FWD\r", 1},
      {"signed, forward, ESC", 2, true, true, kEscKey, "", 1},
      {"signed, /F but nothing to forward", 2, true, false, 'y', "", 1},
      {"nothing signed, pending without /F", 0, false, true, 'y', "", 0},
  };
  for (const Case& c : cases) {
    EndFixture f;
    f.run.signing.signedCount = c.signedCount;
    f.run.forwardWhenDone = c.forwardWhenDone;
    f.run.signing.forwardPending = c.forwardPending;
    PressKey(&f.m, 'z');  // typed during the run: discarded, never an answer
    if (c.key >= 0) PressKeyAfter(&f.m, c.key, 3000);
    EndOfRun(&f.run, 0);
    EXPECT_EQ(f.m.stuffed, c.stuffed) << c.what;
    EXPECT_EQ(f.m.beeps, c.beeps) << c.what;
  }
}

TEST(EndOfRun, ForwardNotDeliveredIsSaidOnStandardError) {
  EndFixture f(/*plain=*/true);
  f.WantForward();
  f.m.stuffFails = true;
  EXPECT_EQ(EndOfRun(&f.run, 255), 255);
  EXPECT_NE(f.m.err.find("Forward command not delivered: Input/output error\n"), std::string::npos)
      << f.m.err;
}

TEST(EndOfRun, TheForwardCommandOfTheSettingsTakesTheKeys) {
  EndFixture f(/*plain=*/true);
  f.WantForward();
  f.run.signing.options.forwardCommand = "tmux send-keys -t bbs -l \" FWD\" \\; send-keys -t bbs Enter";
  EXPECT_EQ(EndOfRun(&f.run, 0), 0);
  EXPECT_EQ(f.m.stuffed, " FWD\r");
  EXPECT_EQ(f.m.forwardCommand, f.run.signing.options.forwardCommand);
  EXPECT_EQ(f.m.err, "");
}

// A stop request while the forward command runs ends it (the machine says
// so as the reason) and ends the run as stopped.
TEST(EndOfRun, AStopRequestDuringTheForwardEndsTheRunAsStopped) {
  EndFixture f(/*plain=*/true);
  f.WantForward();
  f.run.signing.options.forwardCommand = "sleep 60";
  f.m.stopWhileStuffing = SIGTERM;
  f.m.stuffFails = true;
  EXPECT_EQ(EndOfRun(&f.run, 0), 255);
  EXPECT_EQ(f.m.out, "\nNo messages signed.\nStopped by SIGTERM.\n");
  EXPECT_EQ(f.m.err, "Forward command not delivered: Input/output error\n");
  EXPECT_EQ(f.m.endRuns, 1);
}

TEST(EndOfRun, ADryRunSaysTheForwardAndHandsOverNothing) {
  for (const std::string command : {"", "cat > keys"}) {
    EndFixture f(/*plain=*/true);
    f.WantForward();
    f.run.signing.dryRun = true;
    f.run.signing.options.forwardCommand = command;
    EXPECT_EQ(EndOfRun(&f.run, 0), 0);
    EXPECT_EQ(f.m.stuffed, "");
    EXPECT_EQ(f.m.out, std::string("\nNo messages signed.\nDry run: the forward (\" FWD\" and Enter) would ") +
                           (command.empty() ? "be typed into the terminal.\n"
                                            : "go to the command: cat > keys\n"));
  }
  // Without a forward pending it says nothing of one.
  EndFixture f(/*plain=*/true);
  f.run.forwardWhenDone = true;
  f.run.signing.dryRun = true;
  EndOfRun(&f.run, 0);
  EXPECT_EQ(f.m.out, "\nNo messages signed.\n");
}

TEST(EndOfRun, TerminatingSignalAtTheFinalAlertCancelsTheForward) {
  EndFixture f;
  f.WantForward();
  f.run.signing.signedCount = 1;
  f.m.stopSignal = SIGTERM;  // the alert's wait ends at once, as at a SIGTERM
  EXPECT_EQ(EndOfRun(&f.run, 0), 255);
  EXPECT_EQ(f.m.stuffed, "");
  EXPECT_EQ(f.m.endRuns, 1);
}

TEST(EndOfRun, RunsOnce) {
  EndFixture f(/*plain=*/true);
  EXPECT_EQ(EndOfRun(&f.run, 255), 255);
  std::string out = f.m.out;
  EXPECT_EQ(EndOfRun(&f.run, 255), 255);
  EXPECT_EQ(f.m.out, out);
  EXPECT_EQ(f.m.endRuns, 1);
}

}  // namespace
