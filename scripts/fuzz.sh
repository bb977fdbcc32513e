#!/bin/sh
# Builds the fuzzers in fuzz/ with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a while.
#
#   scripts/fuzz.sh [SECONDS [TARGET]]
#
# SECONDS per target (default 20); TARGET is one of the fuzz/*.cc names, e.g.
# config_fuzz, to run only that one. Each target runs in a fresh empty
# working directory (no PENMARK.LNG or PENMARK.ORI there) on a copy of its
# seed corpus in fuzz/corpus/<target>/, so the corpus in the repository never
# grows by itself. Crashing inputs are kept in build-fuzz/findings/<target>/,
# the whole output in build-fuzz/logs/<target>.log. Exits non-zero when any
# target crashed or found an input that breaks one of its checks.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-20}
only=${2:-}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS [TARGET]]" >&2; exit 2 ;;
esac

all=""
targets=""
for source in fuzz/*.cc; do
  name=$(basename "$source" .cc)
  all="$all $name"
  if [ -z "$only" ] || [ "$only" = "$name" ]; then targets="$targets $name"; fi
done
if [ -z "$targets" ]; then
  echo "no fuzz target named '$only'; there are:$all" >&2
  exit 2
fi

scripts/install-deps.sh clang libclang-rt-14-dev cmake ninja-build
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPENMARK_FUZZ=ON -DPENMARK_TESTS=OFF
# shellcheck disable=SC2086
cmake --build build-fuzz --target $targets

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
failed=""
for name in $targets; do
  work="$scratch/$name-work"
  corpus="$scratch/$name-corpus"
  findings="$root/build-fuzz/findings/$name"
  log="$root/build-fuzz/logs/$name.log"
  mkdir -p "$work" "$corpus" "$findings" "$(dirname "$log")"
  cp -R "fuzz/corpus/$name/." "$corpus/"
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"

  echo "== $name: $seconds s"
  status=0
  # shellcheck disable=SC2086
  (cd "$work" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$root/build-fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" $dict "$corpus") >"$log" 2>&1 || status=$?

  if [ "$status" -eq 0 ]; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1
    grep -E '^stat::number_of_executed_units' "$log" || true
  else
    failed="$failed $name"
    echo "$name FAILED (exit code $status); the end of $log:"
    tail -n 60 "$log"
    echo "inputs kept in $findings:"
    ls -l "$findings"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed" >&2
  exit 1
fi
echo "fuzzing found nothing in:$targets"
