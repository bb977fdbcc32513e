// The day and month names of the date codes and the order of the numeric
// date, from PENMARK.LNG or built in.
//
// PENMARK.LNG is one binary record of 451 bytes; bytes past it are never read.
//   offset  size  contents
//   0       51    header, ignored
//   51+21k  21    name slot k (0 to 18): a length byte (above 20 counts as 20)
//                 and 20 bytes of which the first |length| are the name.
//                 Slots 0-6 are Sunday to Saturday, 7-18 January to December.
//   450     1     monthFirst: non-zero gives month/day/year
#ifndef PENMARK_TEMPLATE_LANGUAGE_H_
#define PENMARK_TEMPLATE_LANGUAGE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

constexpr size_t kLanguageFileSize = 451;

struct LanguageTable {
  std::array<std::string, 7> dayNames;     // 0 = Sunday
  std::array<std::string, 13> monthNames;  // 1 = January; entry 0 unused
  uint8_t monthFirst = 1;
};

// The built-in English names, month first.
LanguageTable BuiltInLanguage();

// The language file's name.
constexpr char kLanguageFileName[] = "PENMARK.LNG";

// Fills |table| from PENMARK.LNG in |dir| ("" for the current directory, or
// ending in "/"). A missing file
// gives the built-in table; a short file fills the slots it holds whole and
// leaves the built-in values in the rest. False, with the reason, when the
// file is there but cannot be read (the built-in table is left then).
bool LoadLanguageTable(const std::string& dir, LanguageTable* table, Failure* failure);

// Fills |table| from the bytes of a language file (at most its first 451
// are read), as LoadLanguageTable does.
void ParseLanguageTable(std::string_view bytes, LanguageTable* table);

#endif  // PENMARK_TEMPLATE_LANGUAGE_H_
