// Expansion of the template codes of header and signature files.
#ifndef PENMARK_TEMPLATE_EXPAND_H_
#define PENMARK_TEMPLATE_EXPAND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.h"
#include "platform/platform.h"
#include "platform/text_writer.h"
#include "template/language.h"
#include "template/quotes.h"

// What the codes read: the directory record of the message being signed,
// the language table, the machine's clock and the quote file.
struct TemplateContext {
  const DirectoryRecord* record = nullptr;
  const LanguageTable* language = nullptr;
  const Platform* platform = nullptr;
  QuoteFile* quotes = nullptr;
};

// Writes |line| with its codes expanded, piece by piece, and a line end.
// The clock is read afresh for every clock code. False, with the reason in
// |err| (when given), when the quote file is there but could not be read;
// the line is then not complete.
bool ExpandTemplateLine(TextWriter* out, std::string_view line, const TemplateContext& ctx,
                        std::string* err = nullptr);

// |n| in decimal, with a "0" in front when that is one digit.
std::string TwoDigits(uint16_t n);

#endif  // PENMARK_TEMPLATE_EXPAND_H_
