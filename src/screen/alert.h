// The alert box: a framed box in the middle of the screen with a title and a
// text, a rising three-tone beep, a wait for a key or 10 to 11 seconds, and
// then the screen, window and cursor exactly as before. The key that ends the
// wait stays unread; keys typed before the box are discarded. A terminating
// signal (StopRequested) ends the wait early. In plain mode the title and text
// go to standard error and the box returns at once.
//
// The box is sized from the text: the first line (up to and with its line
// feed) sets the width, the number of line feeds the height, and it is centred
// on column 40 from row 10. A caller that passes more than fits on the 80 x 25
// screen (a first line of more than 75 characters, more than 13 line feeds, or
// a title longer than the top row holds) gets a box clamped to the screen:
//   - the box is widened just enough for the title, but never beyond columns
//     1 to 78, and never made taller than rows 10 to 25;
//   - a title that still does not fit is cut to the length the top row holds;
//   - the text is written inside the box only: a line wider than the inside
//     wraps within it, and lines beyond its last row scroll the inside.
// Nothing is ever written outside the box, so nothing outside the screen.
#ifndef PENMARK_SCREEN_ALERT_H_
#define PENMARK_SCREEN_ALERT_H_

#include <cstdint>
#include <string_view>

#include "pc/console.h"

void AlertBox(Console* c, std::string_view title, std::string_view text);
// The fatal alert of a file of the program that is there but cannot be
// read: "Fatal Error:" / "<name> could not be read: <reason>".
void AlertUnreadableFile(Console* c, std::string_view name, std::string_view reason);
// Returns at the (n + 1)th change of the clock's hundredths.
void WaitTicks(Console* c, uint16_t n);

#endif  // PENMARK_SCREEN_ALERT_H_
