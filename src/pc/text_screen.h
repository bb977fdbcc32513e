// The PC text screen: 80 x 25 cells of a code page 437 character and an
// attribute byte, row by row, as the display adapter holds it.
#ifndef PENMARK_PC_TEXT_SCREEN_H_
#define PENMARK_PC_TEXT_SCREEN_H_

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

struct TextScreen {
  Cell cells[kScreenRows][kScreenColumns];
  bool operator==(const TextScreen&) const = default;
};

// The 4000 bytes of screen memory that the alert box saves and restores.
static_assert(sizeof(TextScreen) == 4000);

#endif  // PENMARK_PC_TEXT_SCREEN_H_
