#include "screen/alert.h"
// Placeholder until the alert box lands.
void AlertBox(Console*, std::string_view, std::string_view) {}
void WaitTicks(Console*, uint16_t) {}
