// Expansion of the template codes of header and signature files.
#ifndef PENMARK_TEMPLATE_EXPAND_H_
#define PENMARK_TEMPLATE_EXPAND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/record.h"
#include "pc/machine.h"
#include "platform/text_writer.h"
#include "template/language.h"
#include "template/quotes.h"

// What the codes read: the directory record of the message being signed,
// the language table, the machine's clock and the quote file.
struct TemplateContext {
  const DirectoryRecord* record = nullptr;
  const LanguageTable* language = nullptr;
  const Machine* machine = nullptr;
  QuoteFile* quotes = nullptr;
};

// The codes of a template line: "%" followed by a letter in any case (or a
// sign) that names one.
enum class TemplateCode {
  kNone,         // no code: the character after the "%" stays as text
  kTime,         // %T
  kSender,       // %M
  kRecipient,    // %R
  kBbs,          // %B
  kSubject,      // %S
  kVersion,      // %V
  kNumericDate,  // %D
  kNamedDate,    // %D1
  kWeekday,      // %D2
  kQuote,        // %O, a line of PENMARK.ORI
  kSerial,       // %#
  kPercent,      // %%: a "%", and the second "%" opens the next code
  kLineEnd,      // a "%" at the end of the line: nothing
};
// The code that |rest|, what follows a "%", begins with, and in |length| how
// many bytes of |rest| it takes.
TemplateCode CodeAt(std::string_view rest, size_t* length);

// Writes |line| with its codes expanded, piece by piece, and a line end.
// The clock is read afresh for every clock code. False, with the reason in
// |failure| (when given), when the quote file is there but could not be
// read; the line is then not complete.
bool ExpandTemplateLine(TextWriter* out, std::string_view line, const TemplateContext& ctx,
                        Failure* failure = nullptr);

// |n| in decimal, with a "0" in front when that is one digit.
std::string TwoDigits(uint16_t n);

#endif  // PENMARK_TEMPLATE_EXPAND_H_
