/*
 * Encodes code points as UTF-8 and uses that to turn code page 437 text into something a UTF-8
 * terminal can show. The converters go byte by byte through kCodePage437 and append to the output;
 * they differ in which bytes bypass the table.
 */
#include "platform/codepage.h"

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendCp437AsUtf8(std::string* out, unsigned char c) {
  AppendUtf8(out, c == 0 ? U' ' : kCodePage437[c]);
}

void AppendPlainText(std::string* out, std::string_view text) {
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n')
      out->push_back('\n');
    else
      AppendCp437AsUtf8(out, static_cast<unsigned char>(ch));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    AppendCp437AsUtf8(&out, static_cast<unsigned char>(c));
  return out;
}

// Only control bytes go through the table. Bytes from 128 up are copied as they are, so a name
// already in UTF-8 stays intact.
std::string ShownPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127)
      AppendCp437AsUtf8(&out, b);
    else
      out.push_back(c);
  }
  return out;
}
