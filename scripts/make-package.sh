#!/usr/bin/env bash
# Makes the Debian package: installs what building it needs (scripts/setup.sh
# --package), builds the Linux gate, its manual page and GATE.COM in
# build/package (the "package" preset: no tests), and packs them with
# cpack -G DEB. The last line names the package:
#   scripts/make-package.sh        build/package/gate_VERSION_ARCH.deb
# Install it with `apt-get install ./build/package/gate_VERSION_ARCH.deb` as
# root, or the same through sudo as a user; scripts/package.sh also tries it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package
build=build/package
log="$build/make-package.log"
mkdir -p "$build"
{
  cmake --preset package &&
    cmake --build "$build" --target gate gate_dos gate_manual -j"$(nproc)" &&
    rm -f "$build"/gate_*.deb &&
    (cd "$build" && cpack -G DEB)
} >"$log" 2>&1 || { cat "$log" >&2; echo "make-package: failed (log: $log)" >&2; exit 1; }
deb=$(echo "$build"/gate_*_"$(dpkg --print-architecture)".deb)
[ -f "$deb" ] || { echo "make-package: cpack made no $deb (log: $log)" >&2; exit 1; }
echo "$deb"
