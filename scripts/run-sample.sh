#!/bin/sh
# Builds PENMARK and runs it on a copy of the sample station in station/, so
# the shipped copy is never changed. The copy is left in build/sample-station.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ cmake ninja-build
cmake -S . -B build -G Ninja
cmake --build build --target penmark
rm -rf build/sample-station
cp -r station build/sample-station
ln -s "$(pwd)/build/penmark" build/sample-station/penmark
cd build/sample-station
./penmark "$@" || echo "(exit code $?)"
