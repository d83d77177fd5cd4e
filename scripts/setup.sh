#!/usr/bin/env bash
# Installs the Debian packages that a step needs, if missing, and any
# packages named on its command line besides (scripts/fuzz.sh names clang's,
# scripts/package.sh lintian).
#   scripts/setup.sh --gate [PACKAGE...]      building and running the Linux gate
#                                             (examples/run-sample.sh)
#   scripts/setup.sh --package [PACKAGE...]   making the Debian package, GATE.COM in it
#                                             (scripts/make-package.sh)
#   scripts/setup.sh [PACKAGE...]             everything: the build, the tests, the package,
#                                             the archive, the pictures (scripts/test.sh)
# The two small sets are installed without the packages they only recommend.
# As root it runs apt-get itself, otherwise through sudo; without either it
# names the packages to install and stops. One line per step.
set -euo pipefail
gate=(cmake make g++)                                  # the Linux gate
# GATE.COM (g++ -m16), its link and archive; cpack's look at the binaries
# (file) and the package's dependencies (dpkg-shlibdeps)
package=("${gate[@]}" g++-multilib binutils python3 zip file dpkg-dev)
packages=("${package[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev         # the tests and the benchmarks
  dosbox socat telnet                                # the DOSBox runs, the live lines (a telnet caller)
  man-db                                             # man gate, from the package
  ansilove python3-pil fonts-dejavu-core             # the pictures
)
recommends=()
case "${1:-}" in
  --gate) packages=("${gate[@]}"); recommends=(--no-install-recommends); shift ;;
  --package) packages=("${package[@]}"); recommends=(--no-install-recommends); shift ;;
esac
packages+=("$@")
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
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${recommends[@]}" "${missing[@]}"
