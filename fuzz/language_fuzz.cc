// Fuzzes the parser of PENMARK.LNG: the input is the whole file.
//
// Checked: every name fits its 20-byte slot, and bytes past the 451 of the
// record change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "template/language.h"

namespace {

constexpr size_t kMaxName = 20;

bool SameTable(const LanguageTable& a, const LanguageTable& b) {
  return a.dayNames == b.dayNames && a.monthNames == b.monthNames && a.monthFirst == b.monthFirst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LanguageTable table;
  ParseLanguageTable(bytes, &table);
  for (const std::string& name : table.dayNames) FUZZ_CHECK(name.size() <= kMaxName);
  for (const std::string& name : table.monthNames) FUZZ_CHECK(name.size() <= kMaxName);

  if (size >= kLanguageFileSize) {
    LanguageTable fromRecord;
    ParseLanguageTable(bytes.substr(0, kLanguageFileSize), &fromRecord);
    FUZZ_CHECK(SameTable(table, fromRecord));
  }
  return 0;
}
