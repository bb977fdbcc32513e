// The files that the operator writes with any editor (PENMARK.CFG, the
// header and signature templates, PENMARK.ORI): CR LF, CR alone and LF alone
// each end a line, and a UTF-8 byte order mark at the start is skipped. The
// message files keep the host's rules, where an LF alone is a byte of its
// line. Whatever the operator's files look like, the signed message has
// CR LF line ends.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "station.h"
#include "temp_dir.h"

namespace {

// How an editor ends the lines of a file.
struct LineEnds {
  const char* name;
  std::vector<std::string> ends;  // line k ends with ends[k % size]
  bool byteOrderMark = false;
  bool lastEnded = true;  // false: the last line has no line end
};

const LineEnds kStyles[] = {
    {"CR LF", {"\r\n"}},
    {"CR alone", {"\r"}},
    {"LF alone", {"\n"}},
    // No line is empty, so a CR alone is never followed by the LF of the
    // next line.
    {"mixed, last line open", {"\n", "\r\n", "\r"}, false, false},
    {"byte order mark, CR LF", {"\r\n"}, true},
    {"byte order mark, LF alone", {"\n"}, true},
};

std::string Written(const std::vector<std::string>& lines, const LineEnds& style) {
  std::string bytes = style.byteOrderMark ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i];
    if (i + 1 < lines.size() || style.lastEnded) bytes += style.ends[i % style.ends.size()];
  }
  return bytes;
}

TEST(OperatorFiles, AnyLineEndAndAByteOrderMarkGiveTheSameSignedMessage) {
  for (const LineEnds& style : kStyles) {
    SCOPED_TRACE(style.name);
    Station s;
    // Signed only because of SUPCALL (its BID names another station), a
    // private message; the second goes to a NOSIGN callsign.
    s.records.push_back(MakeRecord(1, "EF3GH", "1-OTHER", 'N', "XY9Z", "", "Hi", 0, 'P'));
    s.records.push_back(MakeRecord(2, "EF3GH", "2-OTHER", 'N', "NOCALL"));
    s.WriteDirectory();
    const std::string first = DosLines({"#QNT 1 EF3GH", "", "Hello.", "Bye."});
    const std::string second = DosLines({"Not for signing."});
    s.PutMessage(1, first);
    s.PutMessage(2, second);
    // The first line is a setting, so a mark that stayed in front of it
    // would cost the SUPCALL; every later line has to be told apart from it.
    s.Put("PENMARK.CFG",
          Written({"SUPCALL=EF3GH", "# the station's settings", "ACK_P", "KEEPLINE", "NOSIGN=NOCALL"},
                  style));
    s.Put("EF3GH.HDR", Written({"Header of %M", "Second header line"}, style));
    s.Put("EF3GH.SIG", Written({"73 de %M", "Quote: %O", "End of signature"}, style));
    // Behind a byte order mark one line, so that the line drawn is always
    // the one that follows the mark.
    const std::vector<std::string> quotes =
        style.byteOrderMark ? std::vector<std::string>{"Only quote."}
                            : std::vector<std::string>{"First quote.", "Second quote.", "Third quote."};
    s.Put("PENMARK.ORI", Written(quotes, style));

    ProgramResult r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Signing message #1 using call EF3GH....Signed.\n"
              "Skipping message #2 (NOCALL in NOSIGN list).\n"
              "\n1 message(s) signed.\n\n");

    // The quote is one whole line of the file, whichever was drawn.
    const std::string message = s.GetMessage(1);
    const size_t at = message.find("Quote: ");
    ASSERT_NE(at, std::string::npos) << message;
    const std::string quote = message.substr(at + 7, message.find("\r\n", at) - at - 7);
    EXPECT_NE(std::find(quotes.begin(), quotes.end(), quote), quotes.end()) << quote;
    // Every line of a template one line of the message, each ended with
    // CR LF; the host line kept (KEEPLINE), "/Ack" added (ACK_P).
    EXPECT_EQ(message, DosLines({"", "Header of EF3GH", "Second header line", "#QNT 1 EF3GH", "",
                                 "Hello.", "Bye.", "73 de EF3GH", "Quote: " + quote,
                                 "End of signature", "* PENMARK v 2.5", "/Ack"}));
    EXPECT_EQ(s.GetMessage(2), second);
    EXPECT_EQ(s.Get("PENMARK.BID"), "2");
  }
}

TEST(OperatorFiles, AnLfAloneInAMessageIsPartOfItsLine) {
  Station s;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s.WriteDirectory();
  // Two lines for the host: "One", LF, "Two"; and "Three", LF, without a CR.
  s.PutMessage(1, "One\nTwo\r\nThree\n");
  s.Put("AB1CD.HDR", "Header\n");
  s.Put("AB1CD.SIG", "Signature\n");
  ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Signing message #1 using call AB1CD....Signed.\n\n1 message(s) signed.\n\n");
  EXPECT_EQ(s.GetMessage(1),
            DosLines({"", "Header", "One\nTwo", "Three\n", "Signature", "* PENMARK v 2.5"}));
  // The next run leaves it as it is.
  const std::string signedText = s.GetMessage(1);
  r = RunPenmark(s);
  EXPECT_EQ(r.out, "\nNo messages signed.\n");
  EXPECT_EQ(s.GetMessage(1), signedText);
}

// Templates and quotes written in UTF-8, as Linux editors write them, reach
// the host's users in code page 437: with a byte order mark, or every one of
// them when PENMARK.CFG says CHARSET=UTF-8. ASCII stays, a character becomes
// the byte that shows it, "?" where code page 437 has none (never a control:
// the arrow is Ctrl-Z in code page 437), a byte that is not UTF-8 stays.
// PENMARK.CFG itself is never converted.
TEST(OperatorFiles, TemplatesAndQuotesInUtf8) {
  const std::string gruesse = "Gr\xC3\xBC\xC3\x9F" "e";  // "Grüße" in UTF-8
  const std::string shown = "Gr\x81\xE1" "e";             // ... in code page 437
  const struct {
    const char* name;
    std::vector<std::string> cfg;
    std::string header, signature, quotes;
    std::vector<std::string> signedLines;  // the message's lines after signing
  } cases[] = {
      {"with a byte order mark", {}, "\xEF\xBB\xBF" + gruesse + " %M\n", "73\n", "", {"", shown + " AB1CD", "Hello.", "73"}},
      {"without: the bytes as they are", {}, gruesse + "\r\n", "73\r\n", "", {"", gruesse, "Hello.", "73"}},
      {"all of them with CHARSET=UTF-8", {"charset=UTF8"}, gruesse + "\r\n", "\xE2\x94\x80\xE2\x94\x80 73\r\n",
       "", {"", shown, "Hello.", "\xC4\xC4 73"}},
      {"characters without a form", {"CHARSET=UTF-8"}, "\xE2\x86\x92 \xE2\x82\xAC \xF0\x9F\x93\xBB\r\n", "73\r\n",
       "", {"", "? ? ?", "Hello.", "73"}},
      {"bytes that are not UTF-8", {"CHARSET=UTF-8"}, "\x81\xE1 " + gruesse + " \xC3\r\n", "73\r\n", "",
       {"", "\x81\xE1 " + shown + " \xC3", "Hello.", "73"}},
      {"the quote file with CHARSET=UTF-8", {"CHARSET=UTF-8"}, "%O\r\n", "73\r\n", gruesse + " \xE2\x86\x92 73\r\n",
       {"", shown + " ? 73", "Hello.", "73"}},
      {"the quote file with its mark", {}, "%O\r\n", "73\r\n", "\xEF\xBB\xBF" + gruesse + "\n",
       {"", shown, "Hello.", "73"}},
      // The settings file is read as it is: a callsign in UTF-8 stays its bytes.
      {"PENMARK.CFG is never converted", {"CHARSET=UTF-8", "NOSIGN=\xC3\xBC"}, "H\r\n", "S\r\n", "",
       {"", "H", "Hello.", "S"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Station s;
    s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
    s.records.push_back(MakeRecord(2, "AB1CD", "2-AB1CD", 'N', "\xC3\xBC"));
    s.WriteDirectory();
    s.PutMessage(1, DosLines({"Hello."}));
    s.PutMessage(2, DosLines({"To the robot."}));
    s.Put("PENMARK.CFG", DosLines(tc.cfg));
    s.Put("AB1CD.HDR", tc.header);
    s.Put("AB1CD.SIG", tc.signature);
    if (!tc.quotes.empty()) s.Put("PENMARK.ORI", tc.quotes);
    ProgramResult r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = tc.signedLines;
    lines.push_back("* PENMARK v 2.5");
    EXPECT_EQ(s.GetMessage(1), DosLines(lines));
    // The NOSIGN callsign of the settings matches its bytes only.
    const bool noSign = !tc.cfg.empty() && tc.cfg.size() > 1;
    EXPECT_EQ(s.GetMessage(2) == DosLines({"To the robot."}), noSign) << s.GetMessage(2);
  }
}

// The operator edits the files while a run waits for the host: the
// messages after the edit get what the files say then, however they were
// changed (written in place, replaced by a rename, or written through
// another name of the file, in a folder of its own).
TEST(OperatorFiles, FilesEditedDuringARunGiveTheMessagesAfterTheEditTheirNewText) {
  Station s;
  TempDir elsewhere;
  s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD"));
  s.records.push_back(MakeRecord(2, "AB1CD", "2-AB1CD"));
  s.WriteDirectory();
  s.PutMessage(1, DosLines({"One."}));
  // The host wrote QUAYNET.DMS just now: the run waits for message 2's file.
  s.Put("QUAYNET.DMS", s.Get("QUAYNET.DMS"));
  s.Put("AB1CD.HDR", DosLines({"Header one", "%O"}));
  s.Put("PENMARK.ORI", DosLines({"Quote one"}));
  WriteFile(elsewhere.path + "signature", DosLines({"Signature one"}));
  ASSERT_EQ(link((elsewhere.path + "signature").c_str(), (s.root() + "AB1CD.SIG").c_str()), 0);
  const std::string signedOne = DosLines({"", "Header one", "Quote one", "One.", "Signature one",
                                          "* PENMARK v 2.5"});
  bool first = false;
  std::thread host([&] {
    // Once message 1 is signed, the operator edits, then the host writes
    // message 2.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(first = s.GetMessage(1) == signedOne) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!first) return;
    s.Put("AB1CD.HDR", DosLines({"Header two", "%O"}));
    WriteFile(s.root() + "PENMARK.ORI.new", DosLines({"Quote two"}));
    EXPECT_EQ(std::rename((s.root() + "PENMARK.ORI.new").c_str(), (s.root() + "PENMARK.ORI").c_str()), 0);
    WriteFile(elsewhere.path + "signature", DosLines({"Signature two"}));
    WriteFile(s.mailDir() + "message.new", DosLines({"Two."}));
    EXPECT_EQ(std::rename((s.mailDir() + "message.new").c_str(),
                          (s.mailDir() + "00000002.MES").c_str()),
              0);
  });
  const ProgramResult r = RunPenmark(s);
  host.join();
  ASSERT_TRUE(first) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signing message #1 using call AB1CD....Signed.\n"
            "Signing message #2 using call AB1CD....Signed.\n"
            "\n2 message(s) signed.\n\n");
  EXPECT_EQ(s.GetMessage(2), DosLines({"", "Header two", "Quote two", "Two.", "Signature two",
                                       "* PENMARK v 2.5"}));
}

}  // namespace
