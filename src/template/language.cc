/*
 * Lays a fixed binary record over English defaults to get the date names and the date order.
 * Loading reads at most one record from disk and passes the bytes to the parser, which reports no
 * errors. Both reset the table first, so none of the caller's old values survive, even on failure.
 */
#include "template/language.h"

#include <algorithm>

#include "platform/folder.h"
#include "core/failure.h"
#include "platform/file.h"

namespace {

constexpr size_t kHeaderSize = 51;
constexpr size_t kSlotSize = 21;
constexpr size_t kMaxNameLength = 20;
constexpr size_t kMonthFirstOffset = 450;
constexpr int kSlotCount = 19;  // 7 weekdays, then 12 months
static_assert(kHeaderSize + kSlotCount * kSlotSize == kMonthFirstOffset);
static_assert(kMonthFirstOffset + 1 == kLanguageFileSize);

// The name in slot |k| of |bytes|, which must hold the whole slot.
std::string SlotName(std::string_view bytes, int k) {
  const size_t at = kHeaderSize + kSlotSize * static_cast<size_t>(k);
  const size_t length = std::min<size_t>(static_cast<unsigned char>(bytes[at]), kMaxNameLength);
  return std::string(bytes.substr(at + 1, length));
}

std::string* SlotTarget(LanguageTable* table, int k) {
  // Month slots skip the unused entry 0: slot 7 goes to monthNames[1], slot 18 to monthNames[12].
  return k < 7 ? &table->dayNames[static_cast<size_t>(k)]
               : &table->monthNames[static_cast<size_t>(k - 7 + 1)];
}

}  // namespace

LanguageTable BuiltInLanguage() {
  LanguageTable t;
  t.dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  t.monthNames = {"",     "January", "February",  "March",   "April",    "May",     "June",
                  "July", "August",  "September", "October", "November", "December"};
  t.monthFirst = 1;
  return t;
}

bool LoadLanguageTable(const std::string& dir, LanguageTable* table, Failure* failure) {
  *table = BuiltInLanguage();
  std::string bytes;
  int error = 0;
  if (!ReadFilePrefix(dir + kLanguageFileName, kLanguageFileSize, &bytes, &error)) {
    // The defaults set above are already the answer here, and |failure| stays untouched.
    if (IsMissingFile(error)) return true;
    *failure = FailureOf(error);
    return false;
  }
  ParseLanguageTable(bytes, table);
  return true;
}

void ParseLanguageTable(std::string_view bytes, LanguageTable* table) {
  *table = BuiltInLanguage();
  if (bytes.size() > kLanguageFileSize) bytes = bytes.substr(0, kLanguageFileSize);
  // A short file gives the slots it holds whole; the rest stay built in.
  for (int k = 0; k < kSlotCount; ++k) {
    // Slot 0 needs 72 bytes and slot 1 needs 93, so a 92-byte file replaces Sunday only. Later
    // slots end further on, hence the break.
    if (bytes.size() < kHeaderSize + kSlotSize * static_cast<size_t>(k + 1)) break;
    *SlotTarget(table, k) = SlotName(bytes, k);
  }
  // A 450-byte file has every name but no flag, so 1 stays.
  if (bytes.size() > kMonthFirstOffset)
    table->monthFirst = static_cast<uint8_t>(bytes[kMonthFirstOffset]);
}
