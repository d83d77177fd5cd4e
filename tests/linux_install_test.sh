#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed gate on the
# installed sample node, as a sysop would after `cmake --install`.
#   linux_install_test.sh CMAKE BUILD_DIR VERSION WITH_GATE_COM(0|1)
set -euo pipefail
cmake_command=$1 build=$2 version=$3 with_gate_com=$4
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gate-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake_command" --install "$build" --prefix "$prefix" >"$prefix/install.log" || {
  cat "$prefix/install.log" >&2
  fail "cmake --install"
}
[ -x "$prefix/bin/gate" ] || fail "no executable bin/gate"
[ -f "$prefix/share/man/man1/gate.1.gz" ] || fail "no share/man/man1/gate.1.gz"
docs="$prefix/share/doc/gate"
[ -s "$docs/copyright" ] && [ -s "$docs/changelog.gz" ] || fail "no share/doc/gate/copyright and changelog.gz"
for node in node1 node2; do
  [ -f "$docs/examples/$node/SFDOORS.DAT" ] || fail "no sample $node"
  [ -x "$docs/examples/$node/LOOP" ] || fail "the sample $node's LOOP is not executable"
done
for doc in README.md docs/dos.md docs/linux.md docs/testing.md docs/design.md; do
  [ -s "$docs/$doc" ] || fail "no share/doc/gate/$doc"
done
if [ "$with_gate_com" = 1 ]; then
  [ -s "$prefix/share/gate/dos/GATE.COM" ] || fail "no share/gate/dos/GATE.COM"
  cmp -s "$prefix/share/gate/dos/GATE.COM" "$build/GATE.COM" || fail "GATE.COM differs from the built one"
fi
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$prefix/share/man/man1/gate.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

[ "$("$prefix/bin/gate" --version)" = "gate $version" ] || fail "gate --version"

# The installed gate on the installed node 1 (45 minutes: admitted), the
# caller's bytes in a capture file outside the node.
capture="$prefix/com1.capture"
status=0
(cd "$docs/examples/node1" &&
  env -i PATH=/usr/bin:/bin GATE_COM1="$capture" "$prefix/bin/gate" >"$prefix/screen.txt" 2>"$prefix/errors.txt") ||
  status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$prefix/errors.txt")"
[ ! -s "$prefix/errors.txt" ] || fail "standard error: $(cat "$prefix/errors.txt")"
expected=$(
  printf 'Checking Door Availability And Time Constraints.\r\n'
  printf '\xcd%.0s' $(seq 48); printf '\r\n'
  printf 'JOHN SMITH Has 45 Minutes Left On Vardell BBS!\r\n'
  printf 'Mininum Time Reguired Is Six Minutes And You Have 45 Left!\r\n'
  printf '\xcd%.0s' $(seq 58); printf '\r\n'
  printf 'Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! \r\n'
  printf '\xf0%.0s' $(seq 67); printf '\r\n'
  printf x
)
[ "$(cat "$capture"; printf x)" = "$expected" ] || fail "the caller's bytes: $(od -c "$capture" | head)"
grep -q 'Enjoy This Online Door' "$prefix/screen.txt" || fail "the screen: $(cat "$prefix/screen.txt")"
echo "installed into $prefix and ran the sample node"
