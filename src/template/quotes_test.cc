#include "template/quotes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "platform/clock.h"
#include "temp_dir.h"

using namespace std::string_literals;

namespace {

// The draw hook: records every seed and count, returns |pickNext|.
struct DrawLog {
  std::vector<uint32_t> seeds;
  std::vector<uint32_t> counts;
  uint32_t pickNext = 0;
};
DrawLog* g_draws = nullptr;

uint32_t LoggedDraw(uint32_t seed, uint32_t n) {
  g_draws->seeds.push_back(seed);
  g_draws->counts.push_back(n);
  return g_draws->pickNext;
}

constexpr int64_t kTickMs = 55;

// A fresh current directory and the fake machine at 09:05 on 5 March 1998.
struct QuoteRun {
  TempDir dir;
  ScopedChdir cd{dir.path};
  FakeMachine m;
  DrawLog draws;
  Folder current;
  ::QuoteFile quotes;
  QuoteRun() {
    InitFakeMachine(&m);
    g_draws = &draws;
    OpenFolder("", &current);
    quotes.dir = &current;
  }
  ~QuoteRun() { g_draws = nullptr; }
  void PutQuoteFile(const std::string& bytes, const std::string& name = "PENMARK.ORI") {
    WriteFile(dir.path + name, bytes);
  }
  void LogDraws() { m.random = LoggedDraw; }
  std::string Pick() {
    std::string quote;
    Failure failure;
    EXPECT_TRUE(PickQuote(&quotes, m.machine, &quote, &failure)) << failure.text;
    return quote;
  }
  // Line |i| of the file, as the draw |i| gives it.
  std::string PickLine(uint32_t i) {
    draws.pickNext = i;
    return Pick();
  }
};

std::string Lines(int n, const std::string& prefix) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// Every line that a file offers, in order: what each possible draw yields.
TEST(PickQuote, TheLinesOfTheFile) {
  const std::string x300(300, 'x');
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"OneLine", "Only quote\r\n", {"Only quote"}},
      {"ThreeLines", "one\r\ntwo\r\nthree\r\n", {"one", "two", "three"}},
      {"LastLineWithoutBreak", "one\r\ntwo", {"one", "two"}},
      {"EmptyLineInside", "one\r\n\r\nthree\r\n", {"one", "", "three"}},
      {"OnlyAnEmptyLine", "\r\n", {""}},
      {"CrAloneEndsALine", "one\rtwo\r", {"one", "two"}},
      {"CrAtTheEnd", "one\r\ntwo\r", {"one", "two"}},
      {"LfAloneEndsALine", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"LfThenCrLf", "\n\r\n", {"", ""}},
      {"MixedLineEnds", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"ByteOrderMarkSkipped", "\xEF\xBB\xBFone\ntwo\n", {"one", "two"}},
      {"CtrlZEndsTheText", "one\r\ntwo\x1Athree\r\nfour\r\n", {"one", "two"}},
      {"CtrlZAfterALineEnd", "one\r\n\x1A\r\nnever\r\n", {"one"}},
      {"LongLineCutTo255", "short\r\n" + x300 + "\r\nafter\r\n", {"short", x300.substr(0, 255), "after"}},
      {"LongLastLineWithoutBreak", x300, {x300.substr(0, 255)}},
      {"AnyBytes", "a\0b\xFF%T\r\n\t\x7F\r\n"s, {"a\0b\xFF%T"s, "\t\x7F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteRun r;
    r.PutQuoteFile(c.file);
    r.LogDraws();
    for (uint32_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(c.lines[i], r.PickLine(i)) << "line " << i;
    ASSERT_EQ(r.draws.counts.size(), c.lines.size());
    for (uint32_t n : r.draws.counts) EXPECT_EQ(n, c.lines.size());
  }
}

TEST(PickQuote, FilesWithoutLinesGiveAnEmptyQuote) {
  for (const std::string& file : {""s, "\x1A"s, "\x1Aone\r\ntwo\r\n"s}) {
    SCOPED_TRACE(file);
    QuoteRun r;
    r.PutQuoteFile(file);
    r.LogDraws();
    EXPECT_EQ(r.Pick(), "");
    EXPECT_TRUE(r.draws.counts.empty());  // nothing to draw from
  }
}

TEST(PickQuote, BuiltInSentenceWithoutTheFile) {
  EXPECT_STREQ(kBuiltInQuote, "PENMARK gives your message more value !");
  {
    QuoteRun r;
    EXPECT_EQ(r.Pick(), kBuiltInQuote);
  }
  {
    // Beside the program but not in the current directory: not found.
    TempDir programDir;
    WriteFile(programDir.path + "PENMARK.ORI", "From the program directory\r\n");
    QuoteRun r;
    EXPECT_EQ(r.Pick(), kBuiltInQuote);
  }
  {
    // The name is looked up without regard to letter case.
    QuoteRun r;
    r.PutQuoteFile("lower case name\r\n", "penmark.ori");
    EXPECT_EQ(r.Pick(), "lower case name");
  }
}

TEST(PickQuote, AFileThatIsThereButCannotBeReadIsAnError) {
  // A directory or a FIFO of that name: never the built-in sentence in place
  // of the station's quotes, and never a wait for a writer.
  for (bool fifo : {false, true}) {
    QuoteRun r;
    if (fifo)
      ASSERT_EQ(mkfifo((r.dir.path + "PENMARK.ORI").c_str(), 0644), 0);
    else
      MakeDir(r.dir.path + "PENMARK.ORI");
    std::string quote = "stale";
    Failure failure;
    EXPECT_FALSE(PickQuote(&r.quotes, r.m.machine, &quote, &failure));
    EXPECT_EQ(failure.text, "PENMARK.ORI: not a regular file");
  }
}

TEST(PickQuote, SeededWithTheTimeOfDayInHundredths) {
  QuoteRun r;
  r.PutQuoteFile("one\r\ntwo\r\nthree\r\n");
  r.LogDraws();
  // The first moment of a timer tick after 09:05:12.
  const int64_t noon = ((9 * 60 + 5) * 60 + 12) * 1000;
  r.m.ms = noon;
  while (TicksAtMs(r.m.ms) == TicksAtMs(noon)) ++r.m.ms;
  std::vector<uint32_t> clock;
  auto pick = [&] {
    const DosTime t = ReadClock(r.m.machine);
    clock.push_back(((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths);
    r.Pick();
  };
  pick();
  r.m.ms += 40;  // within the same tick: the same hundredths
  pick();
  r.m.ms += kTickMs;  // the next tick
  pick();
  // The seed is the time of day in hundredths, as the clock shows it.
  EXPECT_EQ(r.draws.seeds, clock);
  EXPECT_EQ(clock[0], clock[1]);
  EXPECT_GT(clock[2], clock[1]);
  EXPECT_EQ(clock[0] / 100, ((9u * 60 + 5) * 60 + 12));
}

// With the real generator: two draws in the same hundredth give the same line,
// draws at other times spread over the lines.
TEST(PickQuote, SameHundredthSameLine) {
  QuoteRun r;
  r.PutQuoteFile(Lines(300, "quote "));
  std::set<std::string> seen;
  for (int i = 0; i < 40; ++i) {
    r.m.ms += kTickMs;
    const std::string first = r.Pick();
    EXPECT_EQ(first, r.Pick());
    seen.insert(first);
  }
  EXPECT_GT(seen.size(), 20u);
}

// Each of three lines is drawn about a third of the time. With 3000 draws a
// line's count has a standard deviation of about 26; a fair draw stays within
// 250 of 1000 except with a chance far below 1e-15.
TEST(PickQuote, ThreeLinesEquallyLikely) {
  QuoteRun r;
  r.PutQuoteFile("one\r\ntwo\r\nthree");
  std::map<std::string, int> counts;
  for (int i = 0; i < 3000; ++i) {
    r.m.ms += kTickMs;
    ++counts[r.Pick()];
  }
  ASSERT_EQ(counts.size(), 3u);
  for (const auto& [line, count] : counts) {
    EXPECT_TRUE(line == "one" || line == "two" || line == "three") << line;
    EXPECT_NEAR(count, 1000, 250) << line;
  }
}

// More than 255 lines: every line can be drawn, none is lost to an 8-bit count.
TEST(PickQuote, EveryLineOfALongFile) {
  QuoteRun r;
  r.PutQuoteFile(Lines(300, "quote "));
  r.LogDraws();
  EXPECT_EQ(r.PickLine(279), "quote 280");
  EXPECT_EQ(r.PickLine(299), "quote 300");
  EXPECT_EQ(r.draws.counts, (std::vector<uint32_t>{300, 300}));

  // The real generator draws line 280 at some tick: a fair draw misses it
  // in 6000 tries with a chance of about 2e-9.
  r.m.random = nullptr;
  int tries = 0;
  while (tries < 6000 && r.Pick() != "quote 280") {
    r.m.ms += kTickMs;
    ++tries;
  }
  EXPECT_LT(tries, 6000);

  // A file of 70000 lines, larger than the reading buffer: the count is
  // whole and the last line is found.
  QuoteRun big;
  big.PutQuoteFile(Lines(70000, "q"));
  big.LogDraws();
  EXPECT_EQ(big.PickLine(69999), "q70000");
  EXPECT_EQ(big.PickLine(65536), "q65537");
  EXPECT_EQ(big.draws.counts, (std::vector<uint32_t>{70000, 70000}));
}

}  // namespace
