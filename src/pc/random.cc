#include "pc/machine.h"

namespace {

uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t SeededRandomBelow(uint32_t seed, uint32_t n) {
  if (n <= 1) return 0;
  uint64_t state = seed;
  // Rejection sampling keeps the draw exactly uniform for every n.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t r;
  do {
    r = SplitMix(&state);
  } while (r >= limit);
  return static_cast<uint32_t>(r % n);
}
