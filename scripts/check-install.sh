#!/usr/bin/env bash
# Checks the installed suite and its Debian package (CTest entry "install"; scripts/package.sh
# runs it on the package it made).
#   usage: check-install.sh <build folder> [<package.deb>]
# 1. An install of the build into a temporary prefix: exactly the files the README lists, where
#    it lists them; programs that find their libraries with no environment at all, answer
#    --version without a display and refuse an unknown option; menu entries, icons, AppStream
#    metadata and manual pages valid.
# 2. The Debian package (the one given, else one made from the build with cpack): lintian clean
#    (no error, no warning; informational tags are printed), the same files as the install under
#    /usr, owned by root, binaries stripped with their debug information in the -dbgsym package,
#    no maintainer scripts, dependencies read from the binaries; unpacked into a temporary root, a
#    program started from there loads the libraries of its own folder.
# A sanitizer build is installed and checked (1) but not packaged: its binaries are not what ships.
set -euo pipefail
build=$(cd "$1" && pwd)
given_deb=${2:+$(realpath "$2")}
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tess-install.XXXXXX")
# cpack records what it installs in the build's install_manifest.txt, the list that uninstalls a
# real install: it is put back as it was.
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest.kept"
restore() {
  if [ -f "$tmp/manifest.kept" ]; then cp -p "$tmp/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap restore EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
# Nothing of the caller's environment reaches the installed programs but the sanitizers' options
# (of a sanitizer build).
bare=(env -i)
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!v:-}" ] && bare+=("$v=${!v}")
done

version=$(sed -n 's/^project(Tessarin VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
programs=(ledrow gostrel fenwark ledrow-sample set-archive-passwords)
libraries=(libDremmet.so libVasquil.so libSticky.so libHollimer.so libUlvenor.so libLedrowGraph.so libLedrowPrint.so)
ids=(com.kelvary.ledrow com.kelvary.gostrel com.kelvary.fenwark)

# Everything an install puts under its prefix, relative to it: what the README's table says.
progrel="lib/$multiarch/tessarin"
{
  for p in "${programs[@]}"; do
    echo "bin/$p"
    echo "$progrel/$p"
    echo "share/man/man1/$p.1.gz"
  done
  for l in "${libraries[@]}"; do echo "$progrel/$l"; done
  (cd "$src/reports/query" && find . -type f | sed "s|^\./|$progrel/Query/|; p; s|/Query/|/Query/TS/|")
  for id in "${ids[@]}"; do
    echo "share/applications/$id.desktop"
    echo "share/metainfo/$id.metainfo.xml"
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    for size in 16 24 32 48 64 128 256; do echo "share/icons/hicolor/${size}x${size}/apps/$id.png"; done
  done
  echo share/doc/tessarin/copyright
  echo share/doc/tessarin/changelog.gz
} | sort >"$tmp/expected"
# same_files <root> <what>: the files and links under <root> are exactly the expected ones.
same_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$tmp/found"
  diff -u "$tmp/expected" "$tmp/found" >&2 || fail "$2 does not hold exactly the files the README lists (- missing, + extra)"
}

# --- 1. The install --------------------------------------------------------------------------
prefix="$tmp/usr"
# By component, so that the list of what was installed goes to install_manifest_Unspecified.txt,
# not over install_manifest.txt of a real install (which is how that one is uninstalled).
cmake --install "$build" --prefix "$prefix" --component Unspecified >/dev/null
same_files "$prefix" "the install"
progdir="$prefix/$progrel"

# Every binary's libraries are Debian's, found with no environment; none is linked against a
# library of ours or carries a run path: the programs load ours by full path from their folder.
for f in "${programs[@]}" "${libraries[@]}"; do
  env -i ldd "$progdir/$f" >"$tmp/ldd" || fail "ldd $f failed"
  grep -q 'not found' "$tmp/ldd" && fail "$f: a library it needs is not found"
  grep -q "$progdir" "$tmp/ldd" && fail "$f is linked against a library of the suite"
  readelf -d "$progdir/$f" | grep -qE 'R(UN)?PATH' && fail "$f carries a run path"
  case $f in *.so) readelf -d "$progdir/$f" | grep -q 'NEEDED.*\[libc\.so' || fail "$f is not linked against the C library";; esac
done
# The report writer's graph and print modules are the only parts of it that need the chart and
# the print support libraries, which the program itself does not load at start.
readelf -d "$progdir/ledrow" | grep -q 'NEEDED.*libQt6Charts' && fail "ledrow loads the chart library at start"
readelf -d "$progdir/ledrow" | grep -q 'NEEDED.*libQt6PrintSupport' && fail "ledrow loads the print support library at start"

for p in "${programs[@]}"; do
  [ "$(readlink "$prefix/bin/$p")" = "../$progrel/$p" ] || fail "bin/$p is not the relative link ../$progrel/$p"
  # No environment at all: no display, no library path, no home.
  out=$("${bare[@]}" "$prefix/bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p (Tessarin) $version" ] || fail "$p --version said '$out'"
  set +e
  "${bare[@]}" "$prefix/bin/$p" --no-such-option >/dev/null 2>"$tmp/err"
  rc=$?
  set -e
  [ $rc -eq 2 ] && grep -q '^Usage: ' "$tmp/err" || fail "$p took an unknown option (status $rc)"
  if [ "$p" != set-archive-passwords ]; then
    "${bare[@]}" "$prefix/bin/$p" --help | grep -q '^Environment:' || fail "$p --help names no environment variables"
  fi
  man="$prefix/share/man/man1/$p.1.gz"
  zcat "$man" >"$tmp/man"
  grep -q '^\.SH OPTIONS' "$tmp/man" && grep -q 'version' "$tmp/man" || fail "the manual page of $p is not its --help"
done

# The installed sample-agency tool saves its quotes through the libDremmet.so it finds beside
# itself: the libraries are where the programs look for them.
"${bare[@]}" HOME="$tmp/home" "$prefix/bin/ledrow-sample" "$tmp/agency" 3 >/dev/null || fail "ledrow-sample failed"
[ -f "$tmp/agency/Data/Quotes/Quote.DBF" ] || fail "ledrow-sample made no quote table"

release_date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$src/desktop/changelog" | head -n1)
release_date=$(date -u -d "$release_date" +%F)
for id in "${ids[@]}"; do
  desktop="$prefix/share/applications/$id.desktop"
  desktop-file-validate "$desktop" || fail "$id.desktop does not validate"
  exe=$(sed -n 's/^Exec=//p' "$desktop")
  [ -L "$prefix/bin/$exe" ] || fail "$id.desktop starts $exe, which is not installed"
  [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "$id.desktop names another icon"
  metainfo="$prefix/share/metainfo/$id.metainfo.xml"
  appstreamcli validate --pedantic --no-net --no-color "$metainfo" >"$tmp/as" 2>&1 ||
    { cat "$tmp/as" >&2; fail "$id.metainfo.xml does not validate"; }
  grep -q '^[EWIP]:' "$tmp/as" && { cat "$tmp/as" >&2; fail "$id.metainfo.xml has remarks"; }
  grep -q "<release version=\"$version\" date=\"$release_date\"/>" "$metainfo" ||
    fail "$id.metainfo.xml does not date release $version by the changelog ($release_date)"
done

if grep -q '^TESS_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "check-install: installed and validated tessarin $version (a sanitizer build, not packaged)"
  exit 0
fi

# --- 2. The package --------------------------------------------------------------------------
if [ -n "$given_deb" ]; then
  deb=$given_deb
  ddeb=$(dirname "$deb")/$(basename "$deb" | sed 's/^tessarin_/tessarin-dbgsym_/; s/\.deb$/.ddeb/')
else
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
  deb=$(find "$tmp/pkg" -maxdepth 1 -name "tessarin_${version}_*.deb" | head -n1)
  ddeb=$(find "$tmp/pkg" -maxdepth 1 -name "tessarin-dbgsym_${version}_*.ddeb" | head -n1)
fi
[ -f "$deb" ] || fail "no package was made"
[ -f "$ddeb" ] || fail "no debug symbol package beside $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

# A build without debug information (CI's) still packs a debug file per binary, holding its
# symbol table only: that one remark is not counted there.
lint=(lintian --fail-on error,warning --display-info --tag-display-limit 0)
if ! readelf -S "$build/bin/ledrow" | grep -q '\.debug_info'; then
  echo "check-install: the build has no debug information: lintian's debug-file-with-no-debug-symbols is not counted"
  lint+=(--suppress-tags debug-file-with-no-debug-symbols)
fi
"${lint[@]}" "$deb" "$ddeb" >"$tmp/lintian" 2>"$tmp/lintian.err" ||
  { cat "$tmp/lintian" "$tmp/lintian.err" >&2; fail "lintian found errors or warnings"; }
if [ -s "$tmp/lintian" ]; then
  echo "check-install: lintian's remarks (informational):"
  sed 's/^/  /' "$tmp/lintian"
fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
[ -z "$(ls -A "$root" | grep -vx usr)" ] || fail "the package installs outside /usr"
same_files "$root/usr" "the package"
dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . && fail "the package holds files not owned by root"
dpkg-deb -e "$deb" "$tmp/control"
[ "$(ls "$tmp/control" | tr '\n' ' ')" = "control md5sums " ] || fail "the package has maintainer scripts: $(ls "$tmp/control")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6widgets6 libqt6charts6 libqt6printsupport6 libzip4 libdeflate0 libgcrypt20 qt6-qpa-plugins; do
  case ", $depends," in *", $d "*|*", $d,"*) ;; *) fail "the package does not depend on $d: $depends";; esac
done
# ICU is loaded by name, not linked: the package names it itself.
echo ", $depends," | grep -Eq ', libicu[0-9]+[ ,]' || fail "the package does not depend on ICU: $depends"

# Each binary is stripped and names its debug file, which the debug package holds by build id.
dpkg-deb -x "$ddeb" "$tmp/dbgsym"
pkgdir="$root/usr/$progrel"
for f in "${programs[@]}" "${libraries[@]}"; do
  file -b "$pkgdir/$f" | grep -q ', stripped' || fail "$f is not stripped in the package"
  id=$(readelf -n "$pkgdir/$f" | sed -n 's/^ *Build ID: //p')
  [ -n "$id" ] || fail "$f has no build id"
  debug="$tmp/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  [ -f "$debug" ] || fail "the debug package lacks the debug file of $f"
  readelf -S "$debug" 2>/dev/null | grep -q '\.symtab' || fail "the debug file of $f holds no symbols"
done

# Started from the unpacked package, with no environment, a program loads the suite's libraries
# from its own folder (as the loader's trace shows) and saves through them.
for p in "${programs[@]}"; do
  out=$("${bare[@]}" "$root/usr/bin/$p" --version) || fail "the packaged $p --version failed"
  [ "$out" = "$p (Tessarin) $version" ] || fail "the packaged $p --version said '$out'"
done
"${bare[@]}" HOME="$tmp/home" LD_DEBUG=files LD_DEBUG_OUTPUT="$tmp/ld" "$root/usr/bin/ledrow-sample" "$tmp/agency2" 3 >/dev/null ||
  fail "the packaged ledrow-sample failed"
[ -f "$tmp/agency2/Data/Quotes/Quote.DBF" ] || fail "the packaged ledrow-sample made no quote table"
grep -h 'file=.*libDremmet\.so' "$tmp"/ld.* | grep -q "file=$pkgdir/libDremmet.so " ||
  fail "the packaged ledrow-sample did not load libDremmet.so from its own folder: $(grep -h 'libDremmet' "$tmp"/ld.* | head -n1)"
echo "check-install: installed, validated, packaged and linted tessarin $version"
