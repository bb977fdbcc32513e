#include "template/quotes.h"
const char kBuiltInQuote[] = "PENMARK gives your message more value !";
std::string PickQuote(const Platform*) { return kBuiltInQuote; }
