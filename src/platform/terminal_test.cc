/*
 * Checks the terminal mirror by feeding what RenderFrame and PresentConsole produce to an emulated
 * terminal, then comparing its cells and cursor with the console the frame came from. Where the
 * size or the exact bytes matter, the tests look at the string itself. A diff is right only on a
 * terminal that already shows the earlier frame, so a diff that is fed goes to an emulator that
 * took that frame first.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pc/codepage.h"
#include "pty_terminal.h"

namespace {

// A screen with every character and many attributes, the cursor on row 7,
// column 12 (window from column 3, row 5).
Console MixedConsole() {
  Console c;
  for (int r = 0; r < kScreenRows; ++r)
    for (int x = 0; x < kScreenColumns; ++x) {
      // 37 is odd, so i * 37 % 256 takes all 256 attribute values before it repeats: cells 0, 1
      // and 2 get 0, 37 and 74.
      const int i = r * kScreenColumns + x;
      c.screen.cells[r][x] = Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i * 37 % 256)};
    }
  // FrameOf adds the window's corner and takes off 1: column 3 + 10 - 1 = 12, row 5 + 3 - 1 = 7.
  c.window = ConsoleWindow{3, 5, 60, 20};
  c.cursorX = 10;
  c.cursorY = 3;
  return c;
}

// Every cell of the emulator shows the console's glyph and colours (the
// blink bit is not shown).
void ExpectShows(const VirtualTerminal& t, const Console& c) {
  int wrong = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int x = 1; x <= kScreenColumns; ++x) {
      const Cell& cell = c.screen.cells[r - 1][x - 1];
      const char32_t glyph = cell.ch == 0 ? U' ' : kCodePage437[cell.ch];
      if (t.Glyph(r, x) != glyph || t.Attribute(r, x) != (cell.attr & 0x7F)) {
        // Only the first five are described, so a broken frame does not report 2000 cells; the
        // count below still fails the test.
        if (++wrong <= 5)
          ADD_FAILURE() << "row " << r << " column " << x << ": byte " << int(cell.ch) << " attr "
                        << int(cell.attr) << " shows U+" << std::hex << uint32_t(t.Glyph(r, x))
                        << " attr " << std::dec << t.Attribute(r, x);
      }
    }
  EXPECT_EQ(wrong, 0);
}

// Counts the sequences that end in "m": after each ESC [ it skips digits and semicolons and looks
// at the next byte, so a cursor address, ending in "H", is not counted.
int CountSgr(const std::string& s) {
  int n = 0;
  for (size_t i = 0; (i = s.find("\x1b[", i)) != std::string::npos; i += 2) {
    size_t j = i + 2;
    while (j < s.size() && (isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
    if (j < s.size() && s[j] == 'm') ++n;
  }
  return n;
}

TEST(TerminalMirror, FirstFramePaintsEveryCellOverWhatWasThere) {
  VirtualTerminal t;
  // Leaves text, bold, underline and reverse video behind and the cursor away from home.
  // RenderFrame is told of no last frame, so its output has to undo all this by itself.
  t.Feed("\x1b[1;4mold text\r\n\x1b[7mmore old text\x1b[12;40Hx");
  Console c = MixedConsole();
  const std::string frame = RenderFrame(nullptr, FrameOf(c));
  t.Feed(frame);
  ExpectShows(t, c);
  EXPECT_EQ(t.CursorRow(), 7);
  EXPECT_EQ(t.CursorColumn(), 12);
  EXPECT_TRUE(t.cursorVisible);
  // The normal screen, never the alternate one.
  EXPECT_EQ(frame.find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[?47"), std::string::npos);
}

TEST(TerminalMirror, LaterFramesSendOnlyTheChanges) {
  VirtualTerminal t;
  Console c = MixedConsole();
  const TerminalFrame first = FrameOf(c);
  t.Feed(RenderFrame(nullptr, first));

  c.screen.cells[9][20] = Cell{'A', 0x1E};
  c.screen.cells[9][22] = Cell{'B', 0x1E};  // a small gap, filled rather than jumped
  c.screen.cells[24][79] = Cell{219, 0x4F};  // the last cell of the screen
  // Painting column 80 leaves the painter without a known cursor position, so an address for row
  // 5, column 3 has to follow the last cell.
  c.cursorX = 1;
  c.cursorY = 1;
  const TerminalFrame second = FrameOf(c);
  const std::string diff = RenderFrame(&first, second);
  // A full repaint would send at least one byte for each of the 2000 cells.
  EXPECT_LT(diff.size(), 80u) << diff;
  t.Feed(diff);
  ExpectShows(t, c);
  EXPECT_EQ(t.CursorRow(), 5);
  EXPECT_EQ(t.CursorColumn(), 3);

  // Only the cursor moved: an address and nothing else.
  c.cursorX = 2;
  const TerminalFrame third = FrameOf(c);
  EXPECT_EQ(RenderFrame(&second, third), "\x1b[5;4H");
  EXPECT_EQ(RenderFrame(&third, third), "");
}

TEST(TerminalMirror, ColoursChangeOnlyWhereTheAttributeDoes) {
  Console c;
  c.screen.cells[3][10] = Cell{'x', 0x70};
  // The painter starts with its pen unknown, so the first cell sends its colours even right after
  // the reset.
  const std::string frame = RenderFrame(nullptr, FrameOf(c));
  // The reset, light grey, the one black on grey cell, light grey again.
  EXPECT_EQ(CountSgr(frame), 4) << frame;
  VirtualTerminal t;
  t.Feed(frame);
  ExpectShows(t, c);
}

TEST(TerminalMirror, SgrOfThePcPalette) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "37;40"}, {0x0F, "97;40"}, {0x00, "30;40"}, {0x01, "34;40"}, {0x02, "32;40"},
      {0x03, "36;40"}, {0x04, "31;40"}, {0x05, "35;40"}, {0x06, "33;40"}, {0x08, "90;40"},
      {0x1E, "93;44"}, {0x4F, "97;41"}, {0x70, "30;47"}, {0x8E, "93;40"}, {0x2C, "91;42"},
  };
  // For 0x1E the low three bits, 6, map to ANSI 3, and the intensity bit makes that 93; background
  // 1 maps to 4, giving 44. In 0x8E the top bit is dropped, so the background stays 40.
  for (const auto& tc : cases) EXPECT_EQ(SgrOfAttribute(tc.attr), tc.sgr) << int(tc.attr);
}

TEST(TerminalMirror, CursorHiddenAndShown) {
  VirtualTerminal t;
  Console c;
  c.cursorHidden = true;
  const TerminalFrame hidden = FrameOf(c);
  t.Feed(RenderFrame(nullptr, hidden));
  EXPECT_FALSE(t.cursorVisible);
  c.cursorHidden = false;
  c.window = ConsoleWindow{1, 1, 80, 25};
  c.cursorX = 1;
  c.cursorY = 23;
  const TerminalFrame shown = FrameOf(c);
  // Both frames hold the same cells, so only the cursor's place and visibility can differ.
  const std::string diff = RenderFrame(&hidden, shown);
  t.Feed(diff);
  EXPECT_TRUE(t.cursorVisible);
  EXPECT_EQ(t.CursorRow(), 23);
  EXPECT_EQ(t.CursorColumn(), 1);
  // The cursor is placed and shown after everything else.
  EXPECT_EQ(diff, "\x1b[23;1H\x1b[?25h");
}

TEST(TerminalMirror, PresentWritesOnceAndNothingWithoutChange) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The write end stays open, so a blocking read of the emptied pipe would hang drain; this way it
  // returns -1 and ends the loop.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  TerminalMirror m;
  m.fd = fds[1];
  Console c = MixedConsole();
  auto drain = [&] {
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  };
  // Nothing reads during this write, so the frame has to fit in the pipe: 2000 cells of at most 11
  // bytes, 8 for colours and 3 for the character, come to about 22 KB.
  PresentConsole(&m, c);
  const std::string first = drain();
  EXPECT_EQ(first, RenderFrame(nullptr, FrameOf(c)));
  PresentConsole(&m, c);
  EXPECT_EQ(drain(), "");
  c.screen.cells[0][0] = Cell{'Q', 7};
  PresentConsole(&m, c);
  VirtualTerminal t;
  t.Feed(first + drain());
  ExpectShows(t, c);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
