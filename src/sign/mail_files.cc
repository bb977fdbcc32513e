#include "sign/mail_files.h"

#include "pc/letter_case.h"

std::string MessageFileName(int32_t number) {
  // (Negated as unsigned, so that the lowest number has its value too.)
  const uint32_t bits = static_cast<uint32_t>(number);
  std::string digits = std::to_string(number < 0 ? 0u - bits : bits);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MES";
}

TemplateNames TemplateNamesOf(TemplateKind kind, std::string_view base) {
  switch (kind) {
    case TemplateKind::kCallsign:
      return {std::string(base) + ".HDR", std::string(base) + ".SIG"};
    case TemplateKind::kFileDirective:
    case TemplateKind::kNoSignRow:
      return {std::string(base) + ".hdr", std::string(base) + ".sig"};
    case TemplateKind::kSevenPlus:
      break;
  }
  const std::string upper = UpperCase(base);
  return {upper + ".HDR", upper + ".SIG"};
}
