#!/usr/bin/env bash
# Installs what the build, the tests, the package, the archive and the
# pictures need on a Debian machine, if missing, and any packages named on its
# command line besides (scripts/fuzz.sh names clang's).
#   scripts/setup.sh [PACKAGE...]
# As root it runs apt-get itself, otherwise through sudo; without either it
# names the packages to install and stops. One line per step.
set -euo pipefail
packages=(
  cmake g++ g++-multilib binutils           # the Linux gate, GATE.COM (g++ -m16) and its link
  libgtest-dev libgmock-dev libbenchmark-dev # the tests and the benchmarks
  dosbox socat telnet python3                # the DOSBox runs, the live lines (a telnet caller), the harnesses
  dpkg-dev man-db                            # the Debian package: its dependencies, man gate
  zip                                        # the DOS archive
  ansilove python3-pil fonts-dejavu-core     # the pictures
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: install them as root (apt-get install ${missing[*]}), then run this again" >&2
    exit 1
  fi
  sudo=(sudo)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
step() {
  echo "setup: $1"
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "setup: failed: $*" >&2; exit 1; }
}
step "apt-get update (for ${missing[*]})" "${sudo[@]}" apt-get update -qq
step "apt-get install ${missing[*]}" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${missing[@]}"
