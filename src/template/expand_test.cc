/*
 * Checks the expansion of template lines against a fake clock, a fixed directory record, and
 * language and quote files written into a fresh directory. A test builds an ExpandRun, changes its
 * record, clock or quote file where needed, and compares what Expand returns, line end included.
 * The language file is loaded once, in the constructor, so it has to be chosen there; PENMARK.ORI
 * can be written later, before the Expand that reads it. Most lines are in one table, and separate
 * tests cover long output, the number of clock reads and the drawing of quotes.
 */
#include "template/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "temp_dir.h"
#include "template/quotes.h"

using namespace std::string_literals;

namespace {

// Both dates have a day below 13, so swapping day and month gives another plausible date, which
// only the expected text tells apart.
enum class Clock { kMarch1998, kJanuary2001, kAfternoon };
// With kNone no PENMARK.LNG is written, and the cases expect English names and the month first.
enum class Language { kNone, kDayFirst, kOddFlag, kEmptyMarch, kEmptyThursday, kForeign, kPercentNames };

// The order is that of the file: weekdays at 0 to 6 from Sunday, months from 7. LanguageFileFor
// relies on it when it replaces entry 4 (Thursday) and entry 9 (March).
const std::vector<std::string> kEnglish = {
    "Sunday",  "Monday",   "Tuesday", "Wednesday", "Thursday", "Friday",  "Saturday",
    "January", "February", "March",   "April",     "May",      "June",    "July",
    "August",  "September", "October", "November", "December"};
// The March entry holds a byte above 0x7F, which must reach the output unchanged.
const std::vector<std::string> kForeign = {
    "Sonntag", "Montag",  "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag",
    "Januar",  "Februar", "M\x84rz",  "April",    "Mai",        "Juni",    "Juli",
    "August",  "September", "Oktober", "November", "Dezember"};

// PENMARK.LNG with |names| (weekdays from Sunday, then months) and |monthFirst|.
std::string LanguageFile(std::vector<std::string> names, unsigned char monthFirst) {
  // The names start at offset 51. With 19 slots of 21 bytes the flag lands at 51 + 399 = 450, the
  // last byte of the file.
  std::string file(51, '\0');
  for (const std::string& n : names) {
    // A slot is a length byte and then the name, padded with zeros. A name may have at most 20
    // bytes: a longer one would stretch the slot and shift everything after it.
    std::string slot(21, '\0');
    slot[0] = static_cast<char>(n.size());
    slot.replace(1, n.size(), n);
    file += slot;
  }
  file += static_cast<char>(monthFirst);
  return file;
}

std::string LanguageFileFor(Language l) {
  std::vector<std::string> names = kEnglish;
  switch (l) {
    case Language::kNone: return "";
    case Language::kDayFirst: return LanguageFile(names, 0);
    // Neither 0 nor 1, to show that the flag is tested for being non-zero and not for one value.
    case Language::kOddFlag: return LanguageFile(names, 0xC3);
    case Language::kEmptyMarch: names[9] = ""; return LanguageFile(names, 1);
    case Language::kEmptyThursday: names[4] = ""; return LanguageFile(names, 1);
    case Language::kForeign: return LanguageFile(kForeign, 0);
    case Language::kPercentNames:
      // Names that look like codes themselves: they must be written as they stand, including the
      // lone sign at the end of "%T%".
      names[4] = "%D2";
      names[9] = "%T%";
      return LanguageFile(names, 1);
  }
  return "";
}

// One signing step's state in a fresh current directory: the fake machine's
// clock, a directory record, and the language table as loaded at start-up.
struct ExpandRun {
  // The order of these members matters: |cd| is initialised from |dir|'s path, and is destroyed
  // before |dir|.
  TempDir dir;
  ScopedChdir cd{dir.path};
  FakeMachine m;
  // What the codes read.
  struct {
    DirectoryRecord record;
    LanguageTable language;
    const Machine* machine = nullptr;
  } run;
  Folder current;
  QuoteFile quotes;
  ExpandRun(Clock clock = Clock::kMarch1998, Language language = Language::kNone) {
    OpenFolder("", &current);
    // |quotes| and |run.machine| point at members of this same object, so a copy of an ExpandRun
    // would still refer to the first one's folder and clock.
    quotes.dir = &current;
    InitFakeMachine(&m);
    switch (clock) {
      // After the date comes the weekday counted from Sunday as 0, then hour and minute: 4 is
      // Thursday, at 09:05.
      case Clock::kMarch1998: SetFakeTime(&m, 1998, 3, 5, 4, 9, 5); break;
      case Clock::kJanuary2001: SetFakeTime(&m, 2001, 1, 9, 2, 9, 5); break;
      case Clock::kAfternoon: SetFakeTime(&m, 1998, 3, 5, 4, 14, 30); break;
    }
    run.machine = &m.machine;
    SetField(run.record.fromCall, "DL1ABC");
    SetField(run.record.toCall, "DB0XYZ");
    SetField(run.record.atBbs, "DB0ABC");
    // Holds both a lone percent sign and a real code, so a second expansion of the field would
    // change the text.
    SetField(run.record.subject, "Re: 50% off %T");
    SetField(run.record.bid, "123-DL1ABC");
    // Has to be written before LoadLanguageTable below looks for it.
    if (language != Language::kNone) WriteFile(dir.path + "PENMARK.LNG", LanguageFileFor(language));
    Failure failure;
    EXPECT_TRUE(LoadLanguageTable("", &run.language, &failure)) << failure.text;
  }
  std::string Expand(std::string_view line) {
    std::string out;
    TextWriter w;
    MemoryTextWriter(&out, &w);
    // The context is built anew for each call, so a test may put another machine or field into
    // |run| between two calls.
    TemplateContext ctx;
    ctx.record = &run.record;
    ctx.language = &run.language;
    ctx.machine = run.machine;
    ctx.quotes = &quotes;
    EXPECT_TRUE(ExpandTemplateLine(&w, line, ctx));
    return out;
  }
};

struct Case {
  const char* name;
  std::string line;
  std::string want;  // without the line end
  Clock clock = Clock::kMarch1998;
  Language language = Language::kNone;
  const char* bid = nullptr;    // replaces the record's BID
  const char* quote = nullptr;  // PENMARK.ORI, none when null
};

TEST(ExpandTemplateLine, TableOfLines) {
  const std::string subject = "Re: 50% off %T";
  const Case cases[] = {
      // Text without codes, and '%' that opens no code.
      {"EmptyLine", "", ""},
      {"NoCode", "73 de DL1ABC, see you.", "73 de DL1ABC, see you."},
      {"PercentThenBlank", "50% off", "50 off"},
      {"PercentThenOtherChar", "%x%Z%1%2%-", "xZ12-"},
      {"PercentAtTheEnd", "100%", "100"},
      {"LonePercent", "%", ""},
      {"PercentBlankMidLine", "a % b", "a  b"},
      {"TwoPercentAtTheEnd", "100%%", "100%"},
      {"TwoPercentBlank", "%% done", "% done"},
      {"TwoPercentX", "%%x", "%x"},
      {"ThreePercentX", "%%%x", "%%x"},
      {"FourPercent", "%%%%", "%%%"},
      {"TwoPercentT", "%%T", "%09:05"},
      {"NulAfterPercent", "a%\0b"s, "a\0b"s},
      {"BytesFF", "\xFF%\xFF%", "\xFF\xFF"},
      {"OnlyAToZFolded", "%\xD4%\xF4%\xC4", "\xD4\xF4\xC4"},
      // The clock codes.
      {"Time", "%T", "09:05"},
      {"TimeLowerCase", "at %t.", "at 09:05."},
      {"TimeAfternoon", "%T", "14:30", Clock::kAfternoon},
      {"DateMonthFirst", "%D", "03/05/1998"},
      {"DateLowerCase", "%d", "03/05/1998"},
      {"DateDayFirst", "%D", "05/03/1998", Clock::kMarch1998, Language::kDayFirst},
      {"DateAnyNonZeroFlag", "%D", "03/05/1998", Clock::kMarch1998, Language::kOddFlag},
      {"Date2001", "%D", "01/09/2001", Clock::kJanuary2001},
      {"Date2001DayFirst", "%D", "09/01/2001", Clock::kJanuary2001, Language::kDayFirst},
      {"DateAtTheEnd", "on %D", "on 03/05/1998"},
      {"DateThen3", "%D3", "03/05/19983"},
      {"DateThenLetter", "%DT", "03/05/1998T"},
      {"DateThenCode", "%D%T", "03/05/199809:05"},
      {"NamedDate", "%D1", "5 March 1998"},
      {"NamedDateLowerCase", "%d1", "5 March 1998"},
      {"NamedDateThen2", "%D12", "5 March 19982"},
      {"NamedDate2001", "%D1", "9 January 2001", Clock::kJanuary2001},
      {"Weekday", "%D2", "Thursday"},
      {"WeekdayLowerCase", "%d2", "Thursday"},
      {"Weekday2001", "%D2", "Tuesday", Clock::kJanuary2001},
      {"EmptyMonthName", "%D1", "5  1998", Clock::kMarch1998, Language::kEmptyMarch},
      {"EmptyWeekdayName", "[%D2]", "[]", Clock::kMarch1998, Language::kEmptyThursday},
      {"ForeignNames", "%D2, %D1 = %D", "Donnerstag, 5 M\x84rz 1998 = 05/03/1998", Clock::kMarch1998,
       Language::kForeign},
      {"NamesAreNotExpanded", "%D1 %D2", "5 %T% 1998 %D2", Clock::kMarch1998, Language::kPercentNames},
      // The record's fields.
      {"Sender", "%M", "DL1ABC"},
      {"Recipient", "%R", "DB0XYZ"},
      {"Bbs", "%B", "DB0ABC"},
      {"SubjectAsItIs", "%S", subject},
      {"FieldsLowerCase", "%m %r %b %s", "DL1ABC DB0XYZ DB0ABC " + subject},
      {"BidSerial", "%#", "123"},
      {"BidWithoutDash", "[%#]", "[]", Clock::kMarch1998, Language::kNone, "NODASH"},
      {"BidDashFirst", "[%#]", "[]", Clock::kMarch1998, Language::kNone, "-DL1ABC"},
      {"Version", "v%V %v", "v2.5 2.5"},
      // Quotes.
      {"QuoteBuiltIn", "%O", kBuiltInQuote},
      {"QuoteLowerCase", "<%o>", "<"s + kBuiltInQuote + ">"},
      {"QuoteAsItIs", "<%O>", "<Quote %T 100%>", Clock::kMarch1998, Language::kNone, nullptr,
       "Quote %T 100%\r\n"},
      {"QuoteEmptyFile", "<%O>", "<>", Clock::kMarch1998, Language::kNone, nullptr, ""},
      // Everything together.
      {"AllCodes", "%M de %R @ %B: %S [%#] v%V %T %D %D1 %D2 %O%",
       "DL1ABC de DB0XYZ @ DB0ABC: " + subject + " [123] v2.5 09:05 03/05/1998 5 March 1998 Thursday Q",
       Clock::kMarch1998, Language::kNone, nullptr, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case keeps files, record changes and clock of one case out of the next.
    ExpandRun r(c.clock, c.language);
    if (c.bid) SetField(r.run.record.bid, c.bid);
    // Null and "" differ: without a file the built-in quote is expected, with an empty file an
    // empty one.
    if (c.quote) WriteFile(r.dir.path + "PENMARK.ORI", c.quote);
    EXPECT_EQ(r.Expand(c.line), c.want + "\r\n");
  }
}

TEST(ExpandTemplateLine, ExpandedLineLongerThan255) {
  ExpandRun r;
  const std::string subject(60, 's');
  SetField(r.run.record.subject, subject);
  std::string line, want;
  // 127 codes of two bytes and the "!" make 255 bytes of input, which grow to 127 * 60 + 1 = 7621
  // bytes before the line end.
  for (int i = 0; i < 127; ++i) {
    line += "%S";
    want += subject;
  }
  line += "!";
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(r.Expand(line), want + "!\r\n");
}

// A clock that moves on one minute each time it is read, and counts the reads.
struct MovingClock {
  FakeMachine* m;
  int reads = 0;
  Machine machine;
  explicit MovingClock(FakeMachine* fake) : m(fake), machine(fake->machine) {
    // The hooks now receive this object as their context, so it must stay at its address while
    // |machine| is in use.
    machine.ctx = this;
    // The fake machine's hook wants its own ctx.
    machine.randomBelow = [](void*, uint32_t seed, uint32_t n) { return SeededRandomBelow(seed, n); };
    machine.getTime = [](void* ctx, DosTime* t) {
      MovingClock* c = static_cast<MovingClock*>(ctx);
      // The time is taken before the clock moves on, so the first read still gives the starting
      // time.
      c->m->machine.getTime(c->m, t);
      c->m->ms += 60 * 1000;
      ++c->reads;
    };
  }
};

TEST(ExpandTemplateLine, TheClockIsReadAtEachCode) {
  ExpandRun r;
  MovingClock clock(&r.m);
  r.run.machine = &clock.machine;
  // The weekday code uses up the read at 09:07, which is why the last time is 09:08 and the count
  // is 4.
  EXPECT_EQ(r.Expand("%T %T %D2 %T"), "09:05 09:06 Thursday 09:08\r\n");
  EXPECT_EQ(clock.reads, 4);
  // Codes inside a field are text: the clock is not read for them.
  EXPECT_EQ(r.Expand("%S %M"), "Re: 50% off %T DL1ABC\r\n");
  EXPECT_EQ(clock.reads, 4);
}

// CountingDraw has no context argument, so it finds its list here. The pointer must be set before
// the first draw.
std::vector<uint32_t>* g_drawCounts = nullptr;
uint32_t CountingDraw(uint32_t, uint32_t n) {
  g_drawCounts->push_back(n);
  // Gives 0, 1, 2 and so on, wrapped at |n|, so the test knows which line each draw takes.
  return static_cast<uint32_t>(g_drawCounts->size() - 1) % n;
}

TEST(ExpandTemplateLine, EachQuoteCodeDrawsAfresh) {
  ExpandRun r;
  WriteFile(r.dir.path + "PENMARK.ORI", "first\r\nsecond\r\nthird\r\n");
  std::vector<uint32_t> counts;
  g_drawCounts = &counts;
  r.m.random = CountingDraw;  // the first draw takes line 0, the second line 1
  EXPECT_EQ(r.Expand("%O|%O"), "first|second\r\n");
  // One draw for each code, both among the three lines of the file.
  EXPECT_EQ(counts, (std::vector<uint32_t>{3, 3}));
  // |counts| is local to the test, so the pointer must not outlive it.
  g_drawCounts = nullptr;

  // With the real generator, both draws fall in the same hundredth.
  r.m.random = nullptr;
  std::string quotes;
  for (int i = 1; i <= 30; ++i) quotes += "quote " + std::to_string(i) + "\r\n";
  WriteFile(r.dir.path + "PENMARK.ORI", quotes);
  for (int i = 0; i < 20; ++i) {
    // Each round has a new time, but the clock stands still within one Expand.
    r.m.ms += 55;
    const std::string out = r.Expand("%O|%O");
    const size_t bar = out.find('|');
    ASSERT_NE(bar, std::string::npos);
    // Equal draws give the same quote on both sides of the bar. The left half gets a line end
    // added because the right half still carries the one of the whole line.
    EXPECT_EQ(out.substr(0, bar) + "\r\n", out.substr(bar + 1)) << out;
  }
}

TEST(TwoDigits, PadsOneDigitOnly) {
  // Covers both sides of the step from one digit to two, and the largest uint16_t, which must be
  // neither padded nor cut.
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "00"}, {5, "05"}, {9, "09"}, {10, "10"}, {59, "59"}, {100, "100"}, {1998, "1998"}, {65535, "65535"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(TwoDigits(n), want) << n;
}

}  // namespace
