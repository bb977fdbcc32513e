#include "template/language.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

using namespace std::string_literals;

namespace {

// Names of a language file that differ from the built-in ones in every slot:
// slots 0-6 the weekdays from Sunday, 7-18 the months from January.
const std::vector<std::string> kGerman = {
    "Sonntag", "Montag",   "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag",
    "Januar",  "Februar",  "M\x84rz",  "April!",   "Mai",        "Juni",    "Juli",
    "August!", "Septembr", "Oktober",  "November!", "Dezember"};

constexpr size_t kSlot0 = 51;
constexpr size_t kSlotSize = 21;

size_t SlotOffset(int k) { return kSlot0 + kSlotSize * static_cast<size_t>(k); }

// Slot |k| of |file|: the length byte, then |chars| padded with |pad| to 20 bytes.
void PutSlot(std::string* file, int k, unsigned char lengthByte, const std::string& chars,
             char pad = '\0') {
  std::string slot(kSlotSize, pad);
  slot[0] = static_cast<char>(lengthByte);
  slot.replace(1, chars.size(), chars);
  file->replace(SlotOffset(k), kSlotSize, slot);
}

// A whole 451-byte file with |names| in its slots and |monthFirst| in byte 450.
std::string LanguageFile(const std::vector<std::string>& names, unsigned char monthFirst,
                         char header = '\0', char pad = '\0') {
  std::string file(kLanguageFileSize, header);
  for (int k = 0; k < 19; ++k)
    PutSlot(&file, k, static_cast<unsigned char>(names[k].size()), names[k], pad);
  file[450] = static_cast<char>(monthFirst);
  return file;
}

// The table with |names| in the slots' order and |monthFirst|.
LanguageTable TableOf(const std::vector<std::string>& names, uint8_t monthFirst) {
  LanguageTable t;
  for (int k = 0; k < 7; ++k) t.dayNames[k] = names[k];
  for (int k = 7; k < 19; ++k) t.monthNames[k - 6] = names[k];
  t.monthFirst = monthFirst;
  return t;
}

std::vector<std::string> BuiltInNames() {
  LanguageTable b = BuiltInLanguage();
  std::vector<std::string> names(b.dayNames.begin(), b.dayNames.end());
  names.insert(names.end(), b.monthNames.begin() + 1, b.monthNames.end());
  return names;
}

void ExpectTable(const LanguageTable& want, const LanguageTable& got) {
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(want.dayNames[i], got.dayNames[i]) << "day " << i;
  for (size_t i = 1; i <= 12; ++i) EXPECT_EQ(want.monthNames[i], got.monthNames[i]) << "month " << i;
  EXPECT_EQ(want.monthFirst, got.monthFirst);
}

// Loads the table with |bytes| as PENMARK.LNG in a fresh current directory
// (no file when |bytes| is null), starting from a table that holds none of
// the values a load may give.
LanguageTable LoadWith(const std::string* bytes, const std::string& name = "PENMARK.LNG") {
  TempDir dir;
  ScopedChdir cd(dir.path);
  if (bytes) WriteFile(dir.path + name, *bytes);
  LanguageTable t;
  t.dayNames.fill("stale");
  t.monthNames.fill("stale");
  t.monthFirst = 99;
  Failure failure;
  EXPECT_TRUE(LoadLanguageTable("", &t, &failure)) << failure.text;
  return t;
}

TEST(LanguageTable, BuiltInEnglishMonthFirst) {
  const LanguageTable b = BuiltInLanguage();
  EXPECT_EQ(b.dayNames[0], "Sunday");
  EXPECT_EQ(b.dayNames[4], "Thursday");
  EXPECT_EQ(b.dayNames[6], "Saturday");
  EXPECT_EQ(b.monthNames[1], "January");
  EXPECT_EQ(b.monthNames[3], "March");
  EXPECT_EQ(b.monthNames[12], "December");
  EXPECT_EQ(b.monthFirst, 1);
}

TEST(LanguageTable, WithoutTheFileTheBuiltInTable) {
  ExpectTable(BuiltInLanguage(), LoadWith(nullptr));
}

TEST(LanguageTable, WholeFiles) {
  const std::string german0 = LanguageFile(kGerman, 0);

  std::string longNames = LanguageFile(kGerman, 1);
  // Length bytes above 20: the name is the slot's 20 characters and never
  // reaches into the next slot or the flag.
  PutSlot(&longNames, 4, 21, "ABCDEFGHIJKLMNOPQRST");
  PutSlot(&longNames, 18, 255, "abcdefghijklmnopqrst");
  std::vector<std::string> longWant = kGerman;
  longWant[4] = "ABCDEFGHIJKLMNOPQRST";
  longWant[18] = "abcdefghijklmnopqrst";

  std::string emptyAndOdd = LanguageFile(kGerman, 0x80, '\0', 'x');
  // Length 0 gives an empty name whatever the slot holds; bytes of the slot
  // past the length are ignored; any byte, NUL and 0xFF included, is a character.
  PutSlot(&emptyAndOdd, 4, 0, "Donnerstag");
  PutSlot(&emptyAndOdd, 9, 0, "M\x84rz");
  PutSlot(&emptyAndOdd, 10, 3, "a\0\xFFjunk"s);
  std::vector<std::string> oddWant = kGerman;
  oddWant[4] = "";
  oddWant[9] = "";
  oddWant[10] = "a\0\xFF"s;

  struct Case {
    const char* name;
    std::string file;
    LanguageTable want;
  };
  const Case cases[] = {
      {"DayFirst", german0, TableOf(kGerman, 0)},
      {"MonthFirstAnyNonZero", LanguageFile(kGerman, 0x2A), TableOf(kGerman, 0x2A)},
      {"HeaderBytesIgnored", LanguageFile(kGerman, 0, '\xFF'), TableOf(kGerman, 0)},
      {"HeaderOfText", "PENMARK language file, header text that is ignored."s + german0.substr(51),
       TableOf(kGerman, 0)},
      {"BytesPastTheRecordIgnored", german0 + std::string(500, '\x14'), TableOf(kGerman, 0)},
      {"LengthAbove20CountsAs20", longNames, TableOf(longWant, 1)},
      {"EmptyNamesAndAnyBytes", emptyAndOdd, TableOf(oddWant, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.file.size(), kLanguageFileSize);
    ExpectTable(c.want, LoadWith(&c.file));
  }
}

// A file of any length: the slots it holds whole come from it, every other
// slot and the flag keep their built-in values, and nothing past byte 450 counts.
TEST(LanguageTable, FilesOfAnyLength) {
  const std::string full = LanguageFile(kGerman, 0, '\x07', '\xFF') + std::string(40, '\x15');
  const std::vector<std::string> builtIn = BuiltInNames();
  for (size_t size = 0; size <= full.size(); ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string file = full.substr(0, size);
    std::vector<std::string> want = builtIn;
    for (int k = 0; k < 19; ++k)
      if (SlotOffset(k) + kSlotSize <= size) want[k] = kGerman[k];
    ExpectTable(TableOf(want, size >= kLanguageFileSize ? 0 : 1), LoadWith(&file));
  }

  // The same rule at the edges, spelled out.
  const std::string upToMonday = full.substr(0, 72 + 20);  // slot 1 one byte short
  LanguageTable t = LoadWith(&upToMonday);
  EXPECT_EQ(t.dayNames[0], "Sonntag");
  EXPECT_EQ(t.dayNames[1], "Monday");
  EXPECT_EQ(t.monthNames[12], "December");
  EXPECT_EQ(t.monthFirst, 1);
  const std::string noFlag = full.substr(0, 450);
  t = LoadWith(&noFlag);
  EXPECT_EQ(t.monthNames[12], "Dezember");
  EXPECT_EQ(t.monthFirst, 1);
  const std::string empty;
  ExpectTable(BuiltInLanguage(), LoadWith(&empty));
}

TEST(LanguageTable, OnlyTheCurrentDirectoryIsSearched) {
  const std::string file = LanguageFile(kGerman, 0);

  // The file beside the program, but the current directory elsewhere.
  TempDir programDir;
  TempDir elsewhere;
  WriteFile(programDir.path + "PENMARK.LNG", file);
  {
    ScopedChdir cd(elsewhere.path);
    LanguageTable t;
    Failure failure;
    EXPECT_TRUE(LoadLanguageTable("", &t, &failure));
    ExpectTable(BuiltInLanguage(), t);
  }

  // The name is looked up without regard to letter case.
  ExpectTable(TableOf(kGerman, 0), LoadWith(&file, "penmark.lng"));

  // A directory or a FIFO of that name is there but cannot be read as the
  // file: an error that names it, and the table stays built in.
  for (bool fifo : {false, true}) {
    TempDir dir;
    ScopedChdir cd(dir.path);
    if (fifo)
      ASSERT_EQ(mkfifo((dir.path + "PENMARK.LNG").c_str(), 0644), 0);
    else
      MakeDir(dir.path + "PENMARK.LNG");
    LanguageTable t = TableOf(kGerman, 0);
    Failure failure;
    EXPECT_FALSE(LoadLanguageTable("", &t, &failure));
    EXPECT_EQ(failure.text, "not a regular file");
    ExpectTable(BuiltInLanguage(), t);
  }
}

}  // namespace
