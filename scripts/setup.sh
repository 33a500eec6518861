#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the independent checkers need.
# Idempotent: packages already present are left alone, so a second run costs one dpkg query.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # a linker several times faster than the default one (CMakeLists.txt: TESS_LINKER)
  mold
  # libraries the suite links
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libpugixml-dev libsimpleini-dev libzip-dev libdeflate-dev libgcrypt20-dev libpcre2-dev zlib1g-dev
  # the locale's collation of names
  libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the engine benchmark's peer (bench/CMakeLists.txt)
  libsqlite3-dev
  # independent checkers used by tests
  python3 python3-dbfread python3-dbf libdbd-xbase-perl qpdf poppler-utils
  python3-pypdf python3-reportlab python3-pikepdf p7zip-full libxml2-utils openssl
  # the sources of a decimal-comma locale, built by the form-filling test into its own folder
  locales
  # an independent RTF reader for the notes saved as rich text
  unrtf
  # checks the desktop shortcuts of the quote export and the installed menu entries
  desktop-file-utils
  # checks the installed AppStream metadata (scripts/check-install.sh)
  appstream
  # the Debian package: cpack reads file types with file; lintian checks the package
  # (scripts/package.sh, scripts/check-install.sh)
  file lintian
  # a display for looking at the windows outside the tests (xvfb-run)
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
