#include "template/expand.h"

#include "core/version.h"
#include "platform/letter_case.h"

namespace {

void WriteTime(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.platform);
  WriteText(out, TwoDigits(t.hour));
  WriteText(out, ":");
  WriteText(out, TwoDigits(t.minute));
}

void WriteNumericDate(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.platform);
  const bool monthFirst = ctx.language->monthFirst != 0;
  WriteText(out, TwoDigits(monthFirst ? t.month : t.day));
  WriteText(out, "/");
  WriteText(out, TwoDigits(monthFirst ? t.day : t.month));
  WriteText(out, "/");
  WriteText(out, std::to_string(t.year));
}

void WriteNamedDate(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.platform);
  WriteText(out, std::to_string(t.day));
  WriteText(out, " ");
  if (t.month < ctx.language->monthNames.size()) WriteText(out, ctx.language->monthNames[t.month]);
  WriteText(out, " ");
  WriteText(out, std::to_string(t.year));
}

void WriteWeekday(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.platform);
  if (t.dayOfWeek < ctx.language->dayNames.size()) WriteText(out, ctx.language->dayNames[t.dayOfWeek]);
}

}  // namespace

std::string TwoDigits(uint16_t n) {
  std::string s = std::to_string(n);
  return s.size() == 1 ? "0" + s : s;
}

bool ExpandTemplateLine(TextWriter* out, std::string_view line, const TemplateContext& ctx,
                        std::string* err) {
  std::string_view rest = line;
  for (;;) {
    const size_t percent = rest.find('%');
    if (percent == std::string_view::npos) break;
    WriteText(out, rest.substr(0, percent));
    rest.remove_prefix(percent + 1);
    if (rest.empty()) break;  // a '%' at the end of the line writes nothing
    switch (FoldLetter(rest[0])) {  // code letters in any case
      case 'T':
        rest.remove_prefix(1);
        WriteTime(out, ctx);
        break;
      case 'M':
        rest.remove_prefix(1);
        WriteText(out, FieldText(ctx.record->fromCall));
        break;
      case 'R':
        rest.remove_prefix(1);
        WriteText(out, FieldText(ctx.record->toCall));
        break;
      case 'B':
        rest.remove_prefix(1);
        WriteText(out, FieldText(ctx.record->atBbs));
        break;
      case 'S':
        rest.remove_prefix(1);
        WriteText(out, FieldText(ctx.record->subject));
        break;
      case 'V':
        rest.remove_prefix(1);
        WriteText(out, kVersionNumber);
        break;
      case 'D':
        rest.remove_prefix(1);
        if (!rest.empty() && rest[0] == '1') {
          rest.remove_prefix(1);
          WriteNamedDate(out, ctx);
        } else if (!rest.empty() && rest[0] == '2') {
          rest.remove_prefix(1);
          WriteWeekday(out, ctx);
        } else {
          WriteNumericDate(out, ctx);
        }
        break;
      case 'O': {
        rest.remove_prefix(1);
        std::string quote, reason;
        if (!PickQuote(ctx.quotes, *ctx.platform, &quote, &reason)) {
          if (err) *err = reason;
          return false;
        }
        WriteText(out, quote);
        break;
      }
      case '#':
        rest.remove_prefix(1);
        WriteText(out, BidSerial(*ctx.record));
        break;
      case '%':
        // The second '%' stays and opens the next code.
        WriteText(out, "%");
        break;
      default:
        // Not a code: the character stays and is written as text.
        break;
    }
  }
  WriteText(out, rest);
  WriteText(out, "\r\n");
  return true;
}
