#include "screen/alert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "fake_machine.h"
#include "pc/codepage.h"

namespace {

constexpr uint8_t kNormal = 0x07;
constexpr int64_t kTickMs = 55;

// The screen as the terminal was shown it the first time during the box, and
// the last screen it was shown.
struct Shown {
  bool seen = false;
  TextScreen screen;
  int64_t ms = 0;
  TextScreen last;
};

class AlertTest : public testing::Test {
 protected:
  void SetUp() override {
    current = this;
    shown = Shown();
    stepMs = kTickMs;
    stopAtMs = -1;
    InitFakeMachine(&m);
    m.machine.present = RecordPresent;
    m.machine.idle = StepIdle;
    InitFakeConsole(&c, &m, false);
    c.normalAttr = kNormal;
    c.attr = kNormal;
    Fill();
  }
  void TearDown() override { current = nullptr; }

  // A pattern in every cell, characters and attributes, so that any cell
  // that is not put back shows.
  void Fill() {
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x)
        c.screen.cells[y][x] = Cell{static_cast<uint8_t>('A' + (x + 3 * y) % 26),
                                    static_cast<uint8_t>(1 + (x * 7 + y) % 15)};
    before = c.screen;
  }
  // Sets the clock to 09:05 plus |ms|.
  void StartAt(int64_t ms) { m.ms = (9 * 3600 + 5 * 60) * 1000 + ms; }

  const Cell& ShownAt(int x, int y) const { return shown.screen.cells[y - 1][x - 1]; }
  std::string ShownRow(int y, int x1, int x2) const {
    std::string s;
    for (int x = x1; x <= x2; ++x) AppendCp437AsUtf8(&s, ShownAt(x, y).ch);
    return s;
  }
  // The box as drawn: its corners read off the shown screen.
  struct Box {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  Box ShownBox() const {
    Box b;
    for (int y = 1; y <= kScreenRows && !b.top; ++y)
      for (int x = 1; x <= kScreenColumns; ++x)
        if (ShownAt(x, y).ch == 218) {
          b.left = x;
          b.top = y;
          break;
        }
    if (!b.top) return b;
    for (int x = b.left; x <= kScreenColumns; ++x)
      if (ShownAt(x, b.top).ch == 191) b.right = x;
    for (int y = b.top; y <= kScreenRows; ++y)
      if (ShownAt(b.left, y).ch == 192) b.bottom = y;
    return b;
  }
  // Outside the rectangle the shown screen is the screen from before the box.
  bool ShownUntouchedOutside(const Box& b) const {
    for (int y = 1; y <= kScreenRows; ++y)
      for (int x = 1; x <= kScreenColumns; ++x) {
        bool inside = x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
        if (!inside && !(ShownAt(x, y) == before.cells[y - 1][x - 1])) return false;
      }
    return true;
  }

  static void RecordPresent(void* ctx, const Console& con) {
    FakeMachine* fm = static_cast<FakeMachine*>(ctx);
    ++fm->presents;
    current->shown.last = con.screen;
    if (current->shown.seen) return;
    current->shown.seen = true;
    current->shown.screen = con.screen;
    current->shown.ms = fm->ms;
  }
  static void StepIdle(void* ctx) {
    FakeMachine* fm = static_cast<FakeMachine*>(ctx);
    fm->ms += current->stepMs;
    ++fm->idles;
    if (current->stopAtMs >= 0 && fm->ms >= current->stopAtMs) fm->stopSignal = SIGTERM;
  }

  static AlertTest* current;
  FakeMachine m;
  Console c;
  TextScreen before;
  Shown shown;
  int64_t stepMs = kTickMs;  // clock time per pass of a busy wait
  int64_t stopAtMs = -1;     // a terminating signal arrives at this clock time
};

AlertTest* AlertTest::current = nullptr;

TEST_F(AlertTest, BoxSizes) {
  struct Case {
    const char* title;
    std::string text;
    int left, right, top, bottom;
  };
  const Case cases[] = {
      {"Config warning:", "'7PLUSSIGN' DOES NOT work without '7PLUS_TOO' !", 15, 64, 10, 12},
      {"Config error:", "Automatic Call Detect (ACD) is OFF\n\rand no callsigns are set !", 21, 58, 10, 13},
      {"Advisory",
       "Use SUPCALL= to set your callsign or remove 'NO_ACD'.\n\r(From  your 'PENMARK.CFG')", 11, 68,
       10, 13},
      {"End of PENMARK", "Press any key or wait 10 seconds", 22, 57, 10, 12},
  };
  for (const Case& k : cases) {
    SetUp();
    AlertBox(&c, k.title, k.text);
    ASSERT_TRUE(shown.seen) << k.title;
    const Box b = ShownBox();
    ASSERT_TRUE(b.top && b.right && b.bottom) << k.title;
    EXPECT_EQ(b.left, k.left) << k.title;
    EXPECT_EQ(b.right, k.right) << k.title;
    EXPECT_EQ(b.top, k.top) << k.title;
    EXPECT_EQ(b.bottom, k.bottom) << k.title;
    EXPECT_EQ(ShownAt(k.right, k.bottom).ch, 217) << k.title;
    EXPECT_EQ(ShownRow(k.top, k.left, k.left + 1 + static_cast<int>(std::string(k.title).size()) + 1),
              "┌[" + std::string(k.title) + "]")
        << k.title;
    EXPECT_TRUE(ShownUntouchedOutside(b)) << k.title;
    EXPECT_TRUE(c.screen == before) << k.title;
  }
}

TEST_F(AlertTest, TwoLineTextInsideTheBox) {
  AlertBox(&c, "Config error:", "Automatic Call Detect (ACD) is OFF\n\rand no callsigns are set !");
  ASSERT_TRUE(shown.seen);
  // 38 columns (21 to 58) by 4 rows (10 to 13); inside 22 to 57, rows 11 and 12.
  std::string line21;  // 38 - 13 - 4 = 21 times "─"
  for (int i = 0; i < 21; ++i) line21 += "─";
  EXPECT_EQ(ShownRow(10, 21, 58), "┌[Config error:]" + line21 + "┐");
  EXPECT_EQ(ShownRow(11, 21, 58), "│Automatic Call Detect (ACD) is OFF  │");
  EXPECT_EQ(ShownRow(12, 21, 58), "│and no callsigns are set !          │");
  EXPECT_EQ(ShownRow(13, 21, 58), "└────────────────────────────────────┘");
  for (int x = 23; x <= 35; ++x) EXPECT_EQ(ShownAt(x, 10).attr, kNormal | 8) << "title, column " << x;
  EXPECT_EQ(ShownAt(22, 10).attr, kNormal);  // "[" as on entry
  for (int x = 22; x <= 55; ++x) EXPECT_EQ(ShownAt(x, 11).attr, kNormal | 8) << "text, column " << x;
  for (int x = 22; x <= 47; ++x) EXPECT_EQ(ShownAt(x, 12).attr, kNormal | 8) << "text, column " << x;
  EXPECT_EQ(ShownAt(21, 11).attr, kNormal);  // the frame in the normal attribute
  EXPECT_EQ(ShownAt(56, 11).attr, kNormal);  // the blanks of the inside too
}

TEST_F(AlertTest, TitleThatFillsTheTopRow) {
  // half = 32 div 2 + 2 = 18: a title of 2 * 18 - 4 = 32 characters.
  const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
  AlertBox(&c, title, "Press any key or wait 10 seconds");
  EXPECT_EQ(ShownRow(10, 22, 57), "┌[" + title + "]┐");
  EXPECT_EQ(ShownRow(11, 22, 57), "│Press any key or wait 10 seconds  │");
  EXPECT_TRUE(ShownUntouchedOutside(Box{22, 57, 10, 12}));
}

TEST_F(AlertTest, PutsBackScreenWindowCursorAndAttribute) {
  SetWindow(&c, 2, 9, 78, 22);
  GotoXY(&c, 7, 4);
  HighVideo(&c);
  AlertBox(&c, "Fatal Error:", "'QUAYNET.DMS' not found!");
  ASSERT_TRUE(shown.seen);
  EXPECT_FALSE(shown.screen == before);  // the box was there
  EXPECT_TRUE(c.screen == before);       // every cell and attribute is back
  EXPECT_EQ(c.window, (ConsoleWindow{2, 9, 78, 22}));
  EXPECT_EQ(c.cursorX, 7);
  EXPECT_EQ(c.cursorY, 4);
  EXPECT_EQ(c.attr, kNormal);
  // The terminal is shown the screen without the box before the call returns.
  EXPECT_TRUE(shown.last == before);

  // Output goes on where it stood.
  ConsoleWrite(&c, "Signed.");
  EXPECT_EQ(c.screen.cells[12 - 1][8 - 1], (Cell{'S', kNormal}));
  EXPECT_EQ(c.screen.cells[12 - 1][14 - 1], (Cell{'.', kNormal}));
}

TEST_F(AlertTest, KeysTypedBeforeTheBoxAreDiscarded) {
  PressKey(&m, 'a');
  PressKey(&m, kEscKey);
  PressKeyAfter(&m, 'b', 50);  // arrives during the beep
  const int64_t start = m.ms;
  AlertBox(&c, "Error:", "text");
  EXPECT_GT(m.ms - start, 10000 - kTickMs);  // the full wait: no key closed it
  EXPECT_FALSE(KeyWaiting(&c));
}

TEST_F(AlertTest, KeyDuringTheBoxClosesItAndStaysWaiting) {
  PressKeyAfter(&m, kEscKey, 3000);
  const int64_t start = m.ms;
  AlertBox(&c, "End of PENMARK", "Press <ESC> to abort forward.");
  EXPECT_GE(m.ms - start, 3000);
  EXPECT_LE(m.ms - start, 3000 + kTickMs);  // at once
  EXPECT_TRUE(c.screen == before);
  ASSERT_TRUE(KeyWaiting(&c));
  EXPECT_EQ(ReadKey(&c), kEscKey);
  EXPECT_FALSE(KeyWaiting(&c));
}

TEST_F(AlertTest, WithoutAKeyClosesTenToElevenSecondsAfterItWasShown) {
  struct Case {
    int64_t startMs;  // after 09:05:00
    int64_t stepMs;
  };
  // Starts at several places within a second, one near the minute's end, and
  // a clock that moves less than a tick per pass of the loop.
  const Case cases[] = {{0, kTickMs}, {300, kTickMs}, {720, kTickMs}, {999, kTickMs},
                        {58500, kTickMs}, {0, 7}, {640, 13}};
  for (const Case& k : cases) {
    SetUp();
    stepMs = k.stepMs;
    StartAt(k.startMs);
    AlertBox(&c, "Error:", "text");
    ASSERT_TRUE(shown.seen);
    const DosTime drawnAt = [&] {
      DosTime t;
      int64_t ms = m.ms;
      m.ms = shown.ms;
      t = Now(&c);
      m.ms = ms;
      return t;
    }();
    const DosTime end = Now(&c);
    // The wait counts changes of the seconds field, which moves with the
    // timer tick: 10 to 11 seconds, give or take that tick.
    const int64_t shownFor = m.ms - shown.ms;
    EXPECT_GT(shownFor, 10000 - kTickMs) << k.startMs << "/" << k.stepMs;
    EXPECT_LT(shownFor, 11000 + kTickMs) << k.startMs << "/" << k.stepMs;
    EXPECT_EQ(end.second, (drawnAt.second + 11) % 60) << k.startMs << "/" << k.stepMs;
    EXPECT_TRUE(c.screen == before);
  }
}

TEST_F(AlertTest, BeepsOnceAndKeepsTheTimeOfThreeTones) {
  PressKey(&m, 'x');  // discarded; the box is then closed by the stop
  stopAtMs = 0;       // no wait after the box is drawn
  const int64_t start = m.ms;
  AlertBox(&c, "Error:", "text");
  EXPECT_EQ(m.beeps, 1);
  // Three tones of one to two ticks each, then the box.
  EXPECT_GE(shown.ms - start, 3 * kTickMs);
  EXPECT_LE(shown.ms - start, 6 * kTickMs);
}

TEST_F(AlertTest, WaitTicks) {
  struct Case {
    uint16_t n;
    int64_t startMs;
    int64_t stepMs;
  };
  const Case cases[] = {{1, 0, kTickMs}, {1, 30, kTickMs}, {1, 0, 5},  {1, 54, 9},
                        {0, 0, kTickMs}, {0, 17, 3},       {5, 0, 11}, {5, 40, kTickMs}};
  for (const Case& k : cases) {
    SetUp();
    stepMs = k.stepMs;
    StartAt(k.startMs);
    const int64_t start = m.ms;
    WaitTicks(&c, k.n);
    const int64_t lasted = m.ms - start;
    // n + 1 changes of the hundredths: n to n + 1 ticks (one pass of the
    // loop at least, and one pass at most past the last change).
    EXPECT_GT(lasted, k.n * kTickMs - k.stepMs) << k.n << " " << k.startMs << " " << k.stepMs;
    EXPECT_LT(lasted, (k.n + 1) * kTickMs + k.stepMs) << k.n << " " << k.startMs << " " << k.stepMs;
    if (k.n == 1 && k.stepMs == kTickMs) {
      EXPECT_GE(lasted, kTickMs);
      EXPECT_LE(lasted, 2 * kTickMs);
    }
  }
}

TEST_F(AlertTest, StopRequestEndsTheWait) {
  stopAtMs = m.ms + 2000;
  const int64_t start = m.ms;
  AlertBox(&c, "Error:", "text");
  EXPECT_GE(m.ms - start, 2000);
  EXPECT_LE(m.ms - start, 2000 + kTickMs);
  EXPECT_TRUE(c.screen == before);

  // A stop that is already there: the box is still drawn, then goes at once.
  SetUp();
  m.stopSignal = SIGTERM;
  const int64_t again = m.ms;
  AlertBox(&c, "Error:", "text");
  EXPECT_TRUE(shown.seen);
  EXPECT_LE(m.ms - again, 6 * kTickMs);
  EXPECT_TRUE(c.screen == before);
}

TEST_F(AlertTest, PlainModeWritesToStandardErrorAndReturnsAtOnce) {
  InitFakeConsole(&c, &m, true);
  c.screen = before;
  PressKeyAfter(&m, 'x', 0);
  const int64_t start = m.ms;
  AlertBox(&c, "Title", "text");
  EXPECT_EQ(m.err, "Title text\n");
  AlertBox(&c, "Config error:", "Automatic Call Detect (ACD) is OFF\n\rand no callsigns are set !");
  AlertBox(&c, "Note", "caf\x82 \xfe");
  EXPECT_EQ(m.err,
            "Title text\n"
            "Config error: Automatic Call Detect (ACD) is OFF\nand no callsigns are set !\n"
            "Note caf\u00e9 \u25a0\n");
  EXPECT_EQ(m.ms, start);  // no wait
  EXPECT_EQ(m.idles, 0);
  EXPECT_EQ(m.beeps, 0);
  EXPECT_EQ(m.out, "");
  EXPECT_TRUE(c.screen == before);
  EXPECT_EQ(m.keys.size(), 1u);  // no key read
}

TEST_F(AlertTest, OversizeInputIsClampedToTheScreen) {
  struct Case {
    const char* what;
    std::string title;
    std::string text;
    Box box;
    std::string topRow;  // from the box's left column, empty: not checked
  };
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "line\n\r";
  const Case cases[] = {
      {"first line of 120 characters", "T", std::string(120, 'x'), {1, 78, 10, 12}, ""},
      {"first line of 76 characters", "T", std::string(76, 'x'), {1, 78, 10, 12}, ""},
      {"text of 300 characters", "T", std::string(300, 'y'), {1, 78, 10, 12}, ""},
      {"20 line feeds", "T", lines, {36, 43, 10, 25}, ""},
      {"title wider than the text", "A title much wider than the text!", "ok",
       {21, 58, 10, 12}, "┌[A title much wider than the text!]─┐"},
      {"title wider than the screen", std::string(300, 'T'), "ok", {1, 78, 10, 12},
       "┌[" + std::string(74, 'T') + "]┐"},
  };
  for (const Case& k : cases) {
    SetUp();
    SetWindow(&c, 2, 9, 78, 22);
    GotoXY(&c, 3, 5);
    AlertBox(&c, k.title, k.text);
    ASSERT_TRUE(shown.seen) << k.what;
    const Box b = ShownBox();
    ASSERT_TRUE(b.top && b.right && b.bottom) << k.what;
    EXPECT_EQ(b.left, k.box.left) << k.what;
    EXPECT_EQ(b.right, k.box.right) << k.what;
    EXPECT_EQ(b.top, k.box.top) << k.what;
    EXPECT_EQ(b.bottom, k.box.bottom) << k.what;
    EXPECT_EQ(ShownAt(b.right, b.bottom).ch, 217) << k.what;
    EXPECT_TRUE(ShownUntouchedOutside(k.box)) << k.what;
    if (!k.topRow.empty()) {
      EXPECT_EQ(ShownRow(b.top, b.left, b.right), k.topRow) << k.what;
    }
    EXPECT_TRUE(c.screen == before) << k.what;
    EXPECT_EQ(c.window, (ConsoleWindow{2, 9, 78, 22})) << k.what;
    EXPECT_EQ(c.cursorX, 3) << k.what;
    EXPECT_EQ(c.cursorY, 5) << k.what;
  }
}

}  // namespace
