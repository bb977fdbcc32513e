// The files that the operator writes with any editor (PENMARK.CFG, the
// header and signature templates, PENMARK.ORI): CR LF, CR alone and LF alone
// each end a line, and a UTF-8 byte order mark at the start is skipped. The
// message files keep the host's rules, where an LF alone is a byte of its
// line. Whatever the operator's files look like, the signed message has
// CR LF line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "station.h"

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

}  // namespace
