/*
 * Builds a message's file name: 7 gives "00000007.MES", -1 gives "4294967295.MES".
 */
#include "sign/mail_files.h"

std::string MessageFileName(int32_t number) {
  std::string digits = std::to_string(static_cast<uint32_t>(number));
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MES";
}
