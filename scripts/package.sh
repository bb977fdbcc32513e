#!/bin/sh
# Builds the Debian package of PENMARK in build-pkg/ and checks it: the man
# pages, the installed tree, the package's contents, lintian, the systemd
# units where systemd-analyze runs, and the units with the packaged program:
# its calls against the service's system call filter, the path unit under a
# busy host (as root, with strace and systemd).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake ninja-build g++ groff-base man-db dpkg-dev lintian file binutils systemd
top=$(pwd)
build=build-pkg
stage=$top/$build/stage

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# Debian's hardening flags, as a package build of the archive would use them.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENMARK_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build"

echo "== man pages"
for page in man/penmark.1 man/penmark.cfg.5; do
  out=$({ groff -man -ww -z "$page"; MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1) ||
    fail "$page could not be formatted: $out"
  [ -z "$out" ] || fail "$page: $out"
  echo "$page: no warnings"
done

echo "== installed tree (DESTDIR=$stage, prefix /usr)"
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$stage" && find . -mindepth 1 -printf '%M %P\n' | sort -k2)
for f in usr/share/man/man1/penmark.1.gz usr/share/man/man5/penmark.cfg.5.gz \
  usr/share/doc/penmark/README.md.gz usr/share/doc/penmark/copyright \
  usr/share/doc/penmark/examples/station/QUAYNET.DMS \
  usr/share/doc/penmark/examples/station/PENMARK.CFG \
  usr/share/doc/penmark/examples/penmark.service usr/share/doc/penmark/examples/penmark.timer \
  usr/share/doc/penmark/examples/penmark.path usr/share/doc/penmark/examples/penmark; do
  [ -f "$stage/$f" ] || fail "$f is missing from the installed tree"
done
[ -d "$stage/usr/share/doc/penmark/examples/station/MAIL" ] || fail "the example station has no MAIL/"
[ -x "$stage/usr/bin/penmark" ] || fail "usr/bin/penmark is missing from the installed tree"
[ ! -e "$stage/usr/share/doc/penmark/README.md" ] ||
  fail "usr/share/doc/penmark/README.md is installed uncompressed"
for gz in "$stage"/usr/share/man/man*/*.gz "$stage"/usr/share/doc/penmark/*.gz; do
  gzip -t "$gz" || fail "$gz is no gzip file"
done
version=$("$stage/usr/bin/penmark" --version) || fail "the installed penmark --version failed"
echo "usr/bin/penmark --version: $version"

echo "== package"
rm -f "$build"/penmark_*.deb
(cd "$build" && cpack -G DEB)
set -- "$build"/penmark_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack left no single penmark_*.deb in $build"
deb=$1
[ "$version" = "PENMARK version $(dpkg-deb -f "$deb" Version)" ] ||
  fail "the package's version is not the program's ($version)"
dpkg-deb -I "$deb"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
echo "$contents" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/penmark$' ||
  fail "the package holds no usr/bin/penmark, mode 755, owned by root"
for f in usr/share/man/man1/penmark.1.gz usr/share/man/man5/penmark.cfg.5.gz; do
  echo "$contents" | grep -Eq "^-rw-r--r-- root/root .* \./$f\$" ||
    fail "the package holds no $f, mode 644, owned by root"
done

check=$(mktemp -d /tmp/penmark-package.XXXXXX)
trap 'rm -rf "$check"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/penmark >"$check/penmark"
file "$check/penmark" | grep -q ', stripped' || fail "usr/bin/penmark in the package is not stripped"
# Built with Debian's hardening: position independent, relocations read-only
# and bound at start.
readelf -h "$check/penmark" | grep -q 'Type:.*DYN' || fail "usr/bin/penmark is not position independent"
readelf -lW "$check/penmark" | grep -q 'GNU_RELRO' || fail "usr/bin/penmark has no RELRO segment"
readelf -dW "$check/penmark" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "usr/bin/penmark is not bound now"
echo "usr/bin/penmark: stripped, PIE, RELRO, BIND_NOW"
chmod 755 "$check/penmark"

echo "== lintian"
# lintian does not want to run as root: it gets a copy of the package that
# the user nobody can read.
cp "$deb" "$check/"
chmod 755 "$check"
chmod 644 "$check"/*.deb
if [ "$(id -u)" -eq 0 ]; then
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=$check"
else
  as_user=""
fi
status=0
(cd "$check" && $as_user lintian --display-info ./*.deb) >"$check/lintian.out" 2>&1 || status=$?
cat "$check/lintian.out"
# 0: nothing found; 2: tags at or above the level that fails (errors).
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "lintian could not check the package (exit $status)"
! grep -q '^E:' "$check/lintian.out" || fail "lintian reports errors"
echo "lintian: no errors"

echo "== systemd units"
# The units as shipped, with the program of the installed tree in place of
# /usr/bin/penmark and its man pages for Documentation=: verified, and the
# service's exposure as systemd-analyze rates it below 3.0.
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: the systemd units are not checked"
elif ! systemd-analyze --version >/dev/null 2>&1; then
  echo "systemd-analyze cannot run here: the systemd units are not checked"
else
  mkdir "$check/units"
  sed "s#=/usr/bin/penmark #=$stage/usr/bin/penmark #" contrib/penmark.service >"$check/units/penmark.service"
  cp contrib/penmark.timer contrib/penmark.path "$check/units/"
  MANPATH=$stage/usr/share/man systemd-analyze verify "$check/units/penmark.service" \
    "$check/units/penmark.timer" "$check/units/penmark.path" ||
    fail "systemd-analyze verify found problems in contrib/penmark.service, .timer or .path"
  echo "contrib/penmark.service, contrib/penmark.timer, contrib/penmark.path: verified"
  if security=$(systemd-analyze security --offline=true --no-pager "$check/units/penmark.service" 2>&1); then
    level=$(echo "$security" | sed -n 's/.*Overall exposure level for penmark.service: \([0-9.]*\).*/\1/p')
    [ -n "$level" ] || fail "systemd-analyze security gave no exposure level: $security"
    awk -v l="$level" 'BEGIN { exit !(l < 3.0) }' ||
      fail "contrib/penmark.service: exposure level $level, not below 3.0"
    echo "contrib/penmark.service: exposure level $level (below 3.0)"
  else
    echo "systemd-analyze security --offline=true cannot run here: the exposure is not checked ($security)" |
      head -n 3
  fi
fi
echo "== the systemd units with the packaged program"
# The packaged program (no sanitizer runtime, whose calls would count too)
# traced in each way a run goes, every call checked against the
# SystemCallFilter= lines of contrib/penmark.service, and the path unit and
# the service under a systemd user manager of the test's own, with a host
# that writes more often than systemd's default start limit allows; the
# tests say why when they cannot run here (not root, no strace, no
# systemd-analyze, no systemd that can run).
PENMARK_SHIPPED=$check/penmark scripts/test.sh --gtest_filter='Contrib.*' ||
  fail "the systemd units failed with the packaged program (see above)"
echo "package: $deb"
