#!/usr/bin/env bash
# Runs the Linux gate on a sample node, as a BBS would before a door: builds
# what is missing, wires COM1 to a capture file, runs the gate in the node's
# directory (the sysop's local screen shows on this terminal, drawn live),
# then, once the gate has ended, shows what the caller received on COM1.
#   examples/run-sample.sh          node1: a caller with 45 minutes, admitted
#   examples/run-sample.sh node2    node2: a caller with 4 minutes, refused (LOOP runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
node="$root/examples/${1:-node1}"
[ -f "$node/SFDOORS.DAT" ] || { echo "no drop file in $node" >&2; exit 2; }

# Only what building and running the Linux gate needs; scripts/test.sh
# installs the rest, and its host preset configures build/host for everything.
bash "$root/scripts/setup.sh" --gate
log="$(mktemp)"
if ! {
  { [ -f "$root/build/host/CMakeCache.txt" ] || (cd "$root" && cmake --preset gate); } &&
    cmake --build "$root/build/host" --target gate -j"$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"

capture="$root/build/host/sample-com1.capture"
echo "== the gate in $node (COM1 wired to $capture)"
status=0
(cd "$node" && GATE_COM1="$capture" "$root/build/host/gate") || status=$?
case "$status" in
  0) meaning="admitted: a door batch goes on into the door" ;;
  1) meaning="refused, LOOP has run: a door batch sends the caller back to the BBS" ;;
  *) meaning="the run failed: a door batch sends the caller back to the BBS" ;;
esac
echo "== exit status $status ($meaning)"
echo "== what the caller received on COM1 ($(wc -c <"$capture") bytes, shown from CP437):"
iconv -f CP437 -t UTF-8 "$capture" | tr -d '\r'
echo "== the same bytes as they are:"
od -An -c "$capture" | sed -n 1,8p
echo "   ..."
exit "$status"
