// The alert box: a framed box in the middle of the screen with a title and a
// text, a rising three-tone beep, a wait for a key or 10 to 11 seconds, and
// then the screen, window and cursor exactly as before. The key that ends the
// wait stays unread. In plain mode the title and text go to standard error.
#ifndef PENMARK_SCREEN_ALERT_H_
#define PENMARK_SCREEN_ALERT_H_

#include <cstdint>
#include <string_view>

#include "platform/console.h"

void AlertBox(Console* c, std::string_view title, std::string_view text);
// Returns at the (n + 1)th change of the clock's hundredths.
void WaitTicks(Console* c, uint16_t n);

#endif  // PENMARK_SCREEN_ALERT_H_
