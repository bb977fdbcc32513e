/*
 * Copies a template line to the writer from left to right, replacing each percent code with text
 * from the context. CodeAt only names the code and says how many bytes it takes;
 * ExpandTemplateLine drops those bytes and writes the value, in part through the clock helpers.
 * Values go straight to the writer and are not scanned again, so a subject that holds "%T" comes
 * out as it is. The record, language and machine pointers are used without a null check, so they
 * must be set for the codes that read them.
 */
#include "template/expand.h"

#include "core/version.h"
#include "pc/letter_case.h"

namespace {

void WriteTime(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.machine);
  WriteText(out, TwoDigits(t.hour));
  WriteText(out, ":");
  WriteText(out, TwoDigits(t.minute));
}

void WriteNumericDate(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.machine);
  // Every non-zero flag puts the month first: 5 March 1998 is 03/05/1998 then, and 05/03/1998 with
  // zero.
  const bool monthFirst = ctx.language->monthFirst != 0;
  WriteText(out, TwoDigits(monthFirst ? t.month : t.day));
  WriteText(out, "/");
  WriteText(out, TwoDigits(monthFirst ? t.day : t.month));
  WriteText(out, "/");
  WriteText(out, std::to_string(t.year));
}

void WriteNamedDate(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.machine);
  WriteText(out, std::to_string(t.day));
  WriteText(out, " ");
  // The month's number is itself the index. One past the end of the table leaves the name out, but
  // both blanks are still written.
  if (t.month < ctx.language->monthNames.size()) WriteText(out, ctx.language->monthNames[t.month]);
  WriteText(out, " ");
  WriteText(out, std::to_string(t.year));
}

void WriteWeekday(TextWriter* out, const TemplateContext& ctx) {
  const DosTime t = ReadClock(*ctx.machine);
  if (t.dayOfWeek < ctx.language->dayNames.size()) WriteText(out, ctx.language->dayNames[t.dayOfWeek]);
}

}  // namespace

std::string TwoDigits(uint16_t n) {
  std::string s = std::to_string(n);
  return s.size() == 1 ? "0" + s : s;
}

TemplateCode CodeAt(std::string_view rest, size_t* length) {
  *length = 1;
  if (rest.empty()) {
    *length = 0;
    return TemplateCode::kLineEnd;
  }
  switch (FoldLetter(rest[0])) {  // code letters in any case
    case 'T': return TemplateCode::kTime;
    case 'M': return TemplateCode::kSender;
    case 'R': return TemplateCode::kRecipient;
    case 'B': return TemplateCode::kBbs;
    case 'S': return TemplateCode::kSubject;
    case 'V': return TemplateCode::kVersion;
    case 'O': return TemplateCode::kQuote;
    case '#': return TemplateCode::kSerial;
    case 'D':
      // Just one digit is taken: "%D12" is the named date and then the text "2", while "%D3" is
      // the numeric date and then "3".
      if (rest.size() > 1 && (rest[1] == '1' || rest[1] == '2')) {
        *length = 2;
        return rest[1] == '1' ? TemplateCode::kNamedDate : TemplateCode::kWeekday;
      }
      return TemplateCode::kNumericDate;
    case '%':
      *length = 0;  // the second '%' stays and opens the next code
      return TemplateCode::kPercent;
    default:
      *length = 0;  // not a code: the character stays and is written as text
      return TemplateCode::kNone;
  }
}

bool ExpandTemplateLine(TextWriter* out, std::string_view line, const TemplateContext& ctx,
                        Failure* failure) {
  std::string_view rest = line;
  for (;;) {
    const size_t percent = rest.find('%');
    if (percent == std::string_view::npos) break;
    WriteText(out, rest.substr(0, percent));
    // At least the percent sign goes in each pass, so the loop ends even when CodeAt takes no
    // bytes.
    rest.remove_prefix(percent + 1);
    size_t length = 0;
    const TemplateCode code = CodeAt(rest, &length);
    rest.remove_prefix(length);
    switch (code) {
      case TemplateCode::kTime:
        WriteTime(out, ctx);
        break;
      case TemplateCode::kSender:
        WriteText(out, FieldText(ctx.record->fromCall));
        break;
      case TemplateCode::kRecipient:
        WriteText(out, FieldText(ctx.record->toCall));
        break;
      case TemplateCode::kBbs:
        WriteText(out, FieldText(ctx.record->atBbs));
        break;
      case TemplateCode::kSubject:
        WriteText(out, FieldText(ctx.record->subject));
        break;
      case TemplateCode::kVersion:
        WriteText(out, kVersionNumber);
        break;
      case TemplateCode::kNumericDate:
        WriteNumericDate(out, ctx);
        break;
      case TemplateCode::kNamedDate:
        WriteNamedDate(out, ctx);
        break;
      case TemplateCode::kWeekday:
        WriteWeekday(out, ctx);
        break;
      case TemplateCode::kQuote: {
        std::string quote;
        Failure reason;
        // The reason is collected in a local because |failure| may be null. Text ahead of the code
        // is already written by now.
        if (!PickQuote(ctx.quotes, *ctx.machine, &quote, &reason)) {
          if (failure) *failure = reason;
          return false;
        }
        WriteText(out, quote);
        break;
      }
      case TemplateCode::kSerial:
        WriteText(out, BidSerial(*ctx.record));
        break;
      // In "%%T" the second sign is still in |rest|, so the next pass reads "%T" and the result is
      // "%09:05".
      case TemplateCode::kPercent:
        WriteText(out, "%");
        break;
      // The character after the sign goes out with the next stretch of text: "50% off" becomes "50
      // off".
      case TemplateCode::kNone:
      case TemplateCode::kLineEnd:
        break;
    }
  }
  WriteText(out, rest);
  WriteText(out, "\r\n");
  return true;
}
