/*
 * Pins the layouts of a quoted line with one table run through both settings, then checks the
 * writer form and a long line. The table calls ReformattedReplyLine directly, so its rows hold no
 * line end; only the writer test sees one.
 */
#include "sign/reply.h"

#include <gtest/gtest.h>

namespace {

struct ReplyCase {
  const char* line;
  const char* compact;
  const char* nice;
};

TEST(ReformatReplyLine, EveryRowInBothSettings) {
  const ReplyCase cases[] = {
      {"> text", ">text", " > text"},
      {">text", ">text", " > text"},
      {">> text", ">> text", " >> text"},
      {"> > text", ">>text", " >> text"},
      {"> > > text", ">>>text", " >>> text"},
      {">> > text", ">> > text", " >> > text"},
      {">  > text", "> > text", " >  > text"},
      {">", ">", " > "},
      {">>>", ">>>", " >>> "},
      // Short lines: the length checks keep every test inside the line.
      {"> ", ">", " > "},
      {">>", ">>", " >> "},
      {"> >", ">>", " >> "},
      {">x", ">x", " > x"},
      // Only the start of the line is touched.
      {"> a > b", ">a > b", " > a > b"},
      {"> >  deep", ">> deep", " >>  deep"},
      {">\xff\t", ">\xff\t", " > \xff\t"},
  };
  for (const ReplyCase& c : cases) {
    // The brackets in the message make a trailing blank visible, as in the nice form " > " of a
    // bare ">".
    EXPECT_EQ(ReformattedReplyLine(c.line, false), c.compact) << "[" << c.line << "]";
    EXPECT_EQ(ReformattedReplyLine(c.line, true), c.nice) << "[" << c.line << "]";
  }
}

TEST(ReformatReplyLine, WritesOneLine) {
  std::string mem;
  TextWriter w;
  MemoryTextWriter(&mem, &w);
  ReformatReplyLine(&w, "> > hi", false);
  ReformatReplyLine(&w, "> > hi", true);
  EXPECT_EQ(mem, ">>hi\r\n >> hi\r\n");
}

TEST(ReformatReplyLine, LongestLineKeepsEveryByteAfterTheMarks) {
  // The input is 255 bytes long; the compact form shrinks to 254 and the nice form grows to 256,
  // so the result may be longer than the line.
  std::string line = "> " + std::string(253, 'x');
  EXPECT_EQ(ReformattedReplyLine(line, false), ">" + std::string(253, 'x'));
  EXPECT_EQ(ReformattedReplyLine(line, true), " > " + std::string(253, 'x'));
}

}  // namespace
