#!/bin/sh
# Builds PENMARK and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ cmake ninja-build pkg-config libgtest-dev libvterm-dev faketime strace procps e2fsprogs util-linux patch acl tmux screen socat python3 dosbox xvfb xdotool
# The house of src/: no include up a floor, no circle of rooms.
python3 scripts/check-includes.py
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENMARK_SANITIZE=ON
cmake --build build-test
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./build-test/penmark_tests "$@"
