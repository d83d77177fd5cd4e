#!/usr/bin/env bash
# Makes the Debian package (scripts/make-package.sh: build/package), holds it
# to lintian (no error, no warning), and tries it on this machine as a sysop
# would: installs it with apt-get, runs the installed `gate --version` and
# the sample nodes copied from /usr/share/doc/gate/ to a scratch folder,
# reads `man gate`, then removes it and checks that nothing it installed is
# left. Needs root or sudo; .ci/run calls it after the tests.
#   scripts/package.sh          leaves build/package/gate_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package lintian man-db
fail() { echo "FAIL: $*" >&2; exit 1; }
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "installing the package needs root or sudo"
  sudo="sudo"
fi

deb=$(bash scripts/make-package.sh | tail -1)
[ -f "$deb" ] || fail "scripts/make-package.sh made no package"
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb ($(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends))"

# Debian's own check of a package: not one error or warning. (Run as root
# it warns about that on standard error, which is no finding.)
lintian --fail-on error,warning "$deb" >build/package/lintian.log 2>&1 || {
  cat build/package/lintian.log >&2
  fail "lintian $deb"
}
grep -E '^[EW]: ' build/package/lintian.log && fail "lintian $deb"
echo "lintian: no errors, no warnings"

apt=(env DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -qq -o DPkg::Lock::Timeout=300)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gate-package-XXXXXX")
installed=0
cleanup() {
  [ "$installed" = 1 ] && "${apt[@]}" remove gate >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Minimal images keep dpkg from writing manual pages (path-exclude in
# /etc/dpkg/dpkg.cfg.d/): the gate's own is then let through, so that the
# installed package has its manual.
man_page=/usr/share/man/man1/gate.1.gz
dpkg_options=()
excluded=0
for config in /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; do
  [ -f "$config" ] || continue
  while read -r word pattern; do
    # shellcheck disable=SC2053  # the pattern is a glob, as dpkg takes it
    case "$word" in
      path-exclude) [[ $man_page == $pattern ]] && excluded=1 ;;
      path-include) [[ $man_page == $pattern ]] && excluded=0 ;;
    esac
  done <"$config"
done
if [ "$excluded" = 1 ]; then
  echo "dpkg excludes $man_page on this machine: installing it with --path-include"
  dpkg_options=(-o "DPkg::Options::=--path-include=$man_page")
fi

"${apt[@]}" "${dpkg_options[@]}" install "./$deb" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "apt-get install ./$deb"
}
installed=1
dpkg -L gate | sort >"$scratch/files"
echo "installed: $(grep -c . "$scratch/files") paths"

[ "$(command -v gate)" = /usr/bin/gate ] || fail "gate is not /usr/bin/gate: $(command -v gate)"
[ "$(gate --version)" = "gate $version" ] || fail "gate --version: $(gate --version)"
cmp -s /usr/share/gate/dos/GATE.COM build/package/GATE.COM || fail "no /usr/share/gate/dos/GATE.COM as built"

# The sample nodes, copied as a sysop would: the gate reads the drop file and
# writes nothing into the node.
run_node() {
  local node=$1 expected_status=$2 expected_line=$3
  cp -a "/usr/share/doc/gate/examples/$node" "$scratch/"
  local drop="$scratch/$node/SFDOORS.DAT"
  local before
  before=$(stat -c '%s %Y' "$drop")$(sha256sum <"$drop")
  local status=0
  (cd "$scratch/$node" && env -i PATH=/usr/bin:/bin GATE_COM1="$scratch/$node.capture" gate \
    >"$scratch/$node.screen" 2>"$scratch/$node.errors") || status=$?
  [ "$status" = "$expected_status" ] || fail "$node: exit status $status: $(cat "$scratch/$node.errors")"
  [ ! -s "$scratch/$node.errors" ] || fail "$node: standard error: $(cat "$scratch/$node.errors")"
  grep -q "$expected_line" "$scratch/$node.capture" || fail "$node: the caller got: $(cat -v "$scratch/$node.capture")"
  [ "$(stat -c '%s %Y' "$drop")$(sha256sum <"$drop")" = "$before" ] || fail "$node: the drop file was written"
  [ "$(ls -A "$scratch/$node")" = "$(ls -A "/usr/share/doc/gate/examples/$node")" ] || fail "$node: files left in the node"
  echo "ran the installed $node: status $status, $(stat -c %s "$scratch/$node.capture") bytes to the caller"
}
run_node node1 0 "Enjoy This Online Door"
run_node node2 1 "Sorry You Do Not Have Enough Time Left"
grep -q "LOOP started in node2" "$scratch/node2.screen" || fail "node2: LOOP did not run"

[ "$(man -w gate)" = "$man_page" ] || fail "man -w gate: $(man -w gate 2>&1)"
MANWIDTH=80 MANPAGER=cat man gate 2>&1 | sed 's/.\x08//g' >"$scratch/man.txt"
grep -q "gate - check a BBS caller's time left before a door" "$scratch/man.txt" ||
  fail "man gate: $(head -5 "$scratch/man.txt")"
echo "man gate: $(grep -c . "$scratch/man.txt") lines"

"${apt[@]}" remove gate >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log" >&2; fail "apt-get remove gate"; }
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' gate 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "after apt-get remove the package is $state"
# Every path the package brought is gone, but the folders other packages share.
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  fail "left after apt-get remove: $path"
done <"$scratch/files"
echo "removed: nothing of it left"
