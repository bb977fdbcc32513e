#include "core/checksum.h"

#include <cstring>

namespace {

constexpr uint64_t kPrime = 0x100000001B3ull * 0x9E3779B1ull | 1;

uint64_t Mix(uint64_t state, uint64_t word) {
  state ^= word;
  state *= kPrime;
  return (state << 31) | (state >> 33);
}

uint64_t WordAt(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

void AddToChecksum(Checksum* sum, std::string_view bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  sum->length += n;
  if (sum->carried > 0) {
    const size_t take = n < 8 - sum->carried ? n : 8 - sum->carried;
    std::memcpy(sum->carry + sum->carried, p, take);
    sum->carried += take;
    p += take;
    n -= take;
    if (sum->carried < 8) return;
    sum->state = Mix(sum->state, WordAt(sum->carry));
    sum->carried = 0;
  }
  for (; n >= 8; p += 8, n -= 8) sum->state = Mix(sum->state, WordAt(p));
  std::memcpy(sum->carry, p, n);
  sum->carried = n;
}

uint64_t ChecksumValue(const Checksum& sum) {
  unsigned char last[8] = {};
  std::memcpy(last, sum.carry, sum.carried);
  uint64_t state = Mix(sum.state, WordAt(last));
  state = Mix(state, sum.length);
  state ^= state >> 29;
  return state;
}

uint64_t ChecksumOf(std::string_view bytes) {
  Checksum sum;
  AddToChecksum(&sum, bytes);
  return ChecksumValue(sum);
}
