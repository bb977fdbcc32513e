#include "screen/frame.h"
// Placeholder until the drawing lands.
void OpenFramedWindow(Console*, std::string_view, int, int, int, int) {}
void WriteOptionLine(Console*, bool, std::string_view) {}
void WriteRule(Console*) {}
void ShowForwardLine(Console*, const SignerOptions&) {}
