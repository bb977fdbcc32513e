// A checksum of a file's text, taken as the text is written and again from
// the file later: it tells a copy of the same bytes from another text. The
// bytes may come in pieces of any size; the sum is that of the whole.
//
// Eight bytes at a time (little-endian) are mixed into a 64-bit state by a
// multiply and a rotation; the last bytes, fewer than eight, and the length
// close it. Not a cryptographic hash: it finds a changed text, not a forged
// one.
#ifndef PENMARK_CORE_CHECKSUM_H_
#define PENMARK_CORE_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Checksum {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t length = 0;
  unsigned char carry[8] = {};  // the start of a word that the last piece cut off
  size_t carried = 0;
};

void AddToChecksum(Checksum* sum, std::string_view bytes);
// The sum of all the bytes added.
uint64_t ChecksumValue(const Checksum& sum);
// The sum of |bytes| alone.
uint64_t ChecksumOf(std::string_view bytes);

#endif  // PENMARK_CORE_CHECKSUM_H_
