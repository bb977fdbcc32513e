#!/bin/sh
# Every translation unit of the program outside src/platform compiles for
# another system: the floors above the platform speak only the program's own
# types, so a second platform is a second src/platform. Shown with the
# Windows cross compiler (x86_64-w64-mingw32-g++, C++20, syntax only);
# installed with apt when it is missing.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++-mingw-w64-x86-64
cxx=x86_64-w64-mingw32-g++
failed=0
count=0
for unit in $(find src -name '*.cc' ! -name '*_test.cc' ! -path 'src/platform/*' | sort); do
  count=$((count + 1))
  if ! out=$($cxx -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc "$unit" 2>&1); then
    echo "$out"
    echo "check-portable: $unit does not compile with $cxx"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "check-portable: $failed of $count translation units fail"; exit 1; }
echo "check-portable: all $count translation units outside src/platform compile with $cxx"
