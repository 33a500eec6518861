#!/usr/bin/env bash
# Makes the Debian package of the suite and checks it:
#   bash scripts/package.sh [build folder]        (default: build-pkg)
# gives <build folder>/tessarin_<version>_<arch>.deb and its debug symbols,
# <build folder>/tessarin-dbgsym_<version>_<arch>.ddeb. The build folder is one of its own: tests
# and benchmarks off, Debian's compiler and linker flags (optimised, debug information for the
# debug package, hardened), the install prefix /usr, and only what ships is built. Then
# scripts/check-install.sh checks the install and the package (lintian included).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build-pkg}
# The flags a Debian package is built with, all hardening on (stack protector, fortified calls,
# read-only relocations bound at start); CMake reads no CPPFLAGS, so they join the compilers' flags.
# Read when the folder is first configured.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# The fortified C library marks chown and its kin warn_unused_result, which GCC reports even through
# the (void) casts of the few calls whose failure is expected (a group the account is not in).
export CFLAGS="$CFLAGS $CPPFLAGS -Wno-unused-result" CXXFLAGS="$CXXFLAGS $CPPFLAGS -Wno-unused-result"
# CMAKE_SKIP_INSTALL_ALL_DEPENDENCY: cpack installs what tess_shipped built instead of building
# every target first.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DTESS_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tess_shipped
rm -f "$build"/tessarin_*.deb "$build"/tessarin-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/tessarin_*.deb)
bash scripts/check-install.sh "$build" "$deb"
echo "package.sh: made $deb and $(ls "$build"/tessarin-dbgsym_*.ddeb)"
