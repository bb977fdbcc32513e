/*
 * Converts text between code page 437 and UTF-8 by way of the table kCodePage437. Towards UTF-8,
 * each byte is looked up and encoded by AppendUtf8. The way back finds valid sequences with
 * SequenceAt, decodes them and searches a reversed table of the upper 128 bytes; Utf8ToCp437 runs
 * the in-place converter on a copy.
 */
#include "pc/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

// The size of c picks one to four bytes: U+00E9 is below 0x800 and becomes C3 A9. Surrogates and
// values past U+10FFFF are not checked for.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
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
    // CR is dropped before the lookup, which would turn it into a picture.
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

namespace {

// The characters of the bytes 128 to 255, sorted by their code points.
using Glyph = std::pair<char32_t, unsigned char>;
// Built once, on the first call. The binary search in Cp437Of depends on the sort.
const std::array<Glyph, 128>& HighGlyphs() {
  static const std::array<Glyph, 128> glyphs = [] {
    std::array<Glyph, 128> g;
    for (int b = 128; b < 256; ++b) g[b - 128] = {kCodePage437[b], static_cast<unsigned char>(b)};
    std::sort(g.begin(), g.end());
    return g;
  }();
  return glyphs;
}

unsigned char Cp437Of(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  const auto& g = HighGlyphs();
  // Byte 0 in the key sorts before any real entry with the same code point, so the search lands on
  // the match itself if there is one.
  const auto it = std::lower_bound(g.begin(), g.end(), Glyph{c, 0});
  return it != g.end() && it->first == c ? it->second : '?';
}

// The code point of the sequence of |n| bytes at |p| (checked by the caller).
char32_t Decode(const unsigned char* p, size_t n) {
  // The mask keeps the payload bits of the first byte, 0x0F for n = 3. E2 94 8C gives 2, then
  // 0x94, then 0x250C.
  char32_t c = p[0] & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

// How the bytes at |p| (|avail| of them) begin: the length of a valid
// sequence of two bytes or more, 0 when none starts there; |prefix| set when
// the bytes at hand are a valid start of one that goes on past them.
size_t SequenceAt(const unsigned char* p, size_t avail, bool* prefix) {
  *prefix = false;
  const unsigned char b = p[0];
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they yield 0,
  // as continuation bytes do.
  size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (i == avail) {
      *prefix = true;
      return 0;
    }
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {  // no overlong forms, no surrogates, nothing past U+10FFFF
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (p[i] < lo || p[i] > hi) return 0;
  }
  return n;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view text) {
  bool prefix = false;
  return text.empty() ? 0
                      : SequenceAt(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   &prefix);
}

size_t Utf8ToCp437InPlace(char* text, size_t size, bool more, size_t* cut) {
  auto* p = reinterpret_cast<unsigned char*>(text);
  // A sequence of two to four bytes shrinks to one, so out never overtakes in and no unread byte
  // is overwritten.
  size_t in = 0, out = 0;
  *cut = 0;
  while (in < size) {
    if (p[in] < 0x80) {
      p[out++] = p[in++];
      continue;
    }
    bool prefix = false;
    const size_t n = SequenceAt(p + in, size - in, &prefix);
    // With more input to come, the unfinished tail stays unconverted at the end of the buffer and
    // *cut gives its length: 'a' E2 94 returns 1 with a cut of 2. Without more, n is 0 and its
    // bytes are kept one by one.
    if (prefix && more) {
      *cut = size - in;
      break;
    }
    if (n == 0) {
      p[out++] = p[in++];  // not UTF-8: kept as it is
      continue;
    }
    p[out++] = Cp437Of(Decode(p + in, n));
    in += n;
  }
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out(text);
  size_t cut = 0;
  out.resize(Utf8ToCp437InPlace(out.data(), out.size(), false, &cut));
  return out;
}

bool LooksLikeUtf8(std::string_view text) {
  bool seen = false;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceAt(text.substr(i));
    // A single invalid byte decides the answer for the whole text.
    if (n == 0) return false;
    seen = true;
    i += n;
  }
  return seen;
}

std::string ControlsAsGlyphs(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes of longer sequences are 0x80 or above, so this test cannot split a character. Line
    // breaks become pictures too.
    if (b < 32 || b == 127)
      AppendCp437AsUtf8(&out, b);
    else
      out.push_back(c);
  }
  return out;
}
