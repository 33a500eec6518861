#!/usr/bin/env bash
# Checks the installed suite (CTest entry "install"): an install of the build into a temporary
# prefix whose programs find their libraries with no environment at all, answer --version
# without a display and refuse an unknown option; the menu entries, icons, AppStream metadata
# and manual pages in place and valid; and the Debian package with its file list and
# dependencies.   usage: check-install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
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

prefix="$tmp/usr"
# By component, so that the list of what was installed goes to install_manifest_Unspecified.txt,
# not over install_manifest.txt of a real install (which is how that one is uninstalled).
cmake --install "$build" --prefix "$prefix" --component Unspecified >/dev/null
progdir=$(find "$prefix" -type d -name tessarin -path '*/lib*' | head -n1)
[ -n "$progdir" ] || fail "no <libdir>/tessarin/ in the install"

for lib in libDremmet.so libVasquil.so libSticky.so libHollimer.so libUlvenor.so; do
  [ -f "$progdir/$lib" ] || fail "$lib is not installed beside the programs"
  env -i ldd "$progdir/$lib" | grep -q 'not found' && fail "$lib: a library it needs is not found"
done
# The report writer's graph and print modules: beside it, and the only parts of it that need the
# chart and the print support libraries, which the program itself does not load at start.
for module in graph:libLedrowGraph.so print:libLedrowPrint.so; do
  file=${module#*:}
  [ -f "$progdir/$file" ] || fail "the report writer's ${module%%:*} module $file is not installed"
  env -i ldd "$progdir/$file" | grep -q 'not found' && fail "$file: a library it needs is not found"
done
readelf -d "$progdir/ledrow" | grep -q 'NEEDED.*libQt6Charts' && fail "ledrow loads the chart library at start"
readelf -d "$progdir/ledrow" | grep -q 'NEEDED.*libQt6PrintSupport' && fail "ledrow loads the print support library at start"
[ -f "$progdir/Query/Queries.XML" ] && [ -f "$progdir/Query/TS/Queries.XML" ] || fail "the query folder is missing"

for p in ledrow gostrel fenwark ledrow-sample set-archive-passwords; do
  link="$prefix/bin/$p"
  [ -L "$link" ] || fail "bin/$p is not a link to the program"
  [ "$(readlink -f "$link")" = "$progdir/$p" ] || fail "bin/$p leads to $(readlink -f "$link"), not $progdir/$p"
  case "$(readlink "$link")" in /*) fail "bin/$p is an absolute link";; esac
  readelf -d "$progdir/$p" | grep -E 'R(UN)?PATH' | grep -qF '[$ORIGIN]' || fail "$p has no \$ORIGIN run path"
  env -i ldd "$progdir/$p" | grep -q 'not found' && fail "$p: a library it needs is not found"
done
for p in ledrow gostrel fenwark ledrow-sample set-archive-passwords; do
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
  man="$prefix/share/man/man1/$p.1"
  [ -f "$man" ] && grep -q '^\.SH OPTIONS' "$man" && grep -q 'version' "$man" || fail "no manual page for $p"
done

# The installed sample-agency tool saves its quotes through the libDremmet.so it finds beside
# itself: the libraries are where the programs look for them.
"${bare[@]}" HOME="$tmp/home" "$prefix/bin/ledrow-sample" "$tmp/agency" 3 >/dev/null || fail "ledrow-sample failed"
[ -f "$tmp/agency/Data/Quotes/Quote.DBF" ] || fail "ledrow-sample made no quote table"

for id in com.kelvary.Ledrow com.kelvary.Gostrel com.kelvary.Fenwark; do
  desktop="$prefix/share/applications/$id.desktop"
  desktop-file-validate "$desktop" || fail "$id.desktop does not validate"
  exe=$(sed -n 's/^Exec=//p' "$desktop")
  [ -L "$prefix/bin/$exe" ] || fail "$id.desktop starts $exe, which is not installed"
  [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "$id.desktop names another icon"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon $id"
  for size in 16 24 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no ${size}px icon $id"
  done
  appstreamcli validate --no-net --no-color "$prefix/share/metainfo/$id.metainfo.xml" >"$tmp/as" 2>&1 ||
    { cat "$tmp/as" >&2; fail "$id.metainfo.xml does not validate"; }
done

# The Debian package, made from the same install rules. Reading its library dependencies from
# the binaries (dpkg-shlibdeps) takes half a minute, so here the package is made without them and
# the setting that reads them is checked; TESS_CHECK_PACKAGE_DEPENDS=1 reads them too.
grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake" ||
  fail "the package would not depend on the libraries its binaries link"
shlibdeps=OFF
[ "${TESS_CHECK_PACKAGE_DEPENDS:-0}" = 1 ] && shlibdeps=ON
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=$shlibdeps \
   >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/tessarin_"$version"_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package was made"
dpkg-deb -c "$deb" | awk '{print $6, $7, $8}' >"$tmp/files"
for f in ./usr/bin/ledrow ./usr/bin/gostrel ./usr/bin/fenwark ./usr/bin/ledrow-sample ./usr/bin/set-archive-passwords \
         ./usr/lib/tessarin/libDremmet.so ./usr/lib/tessarin/libHollimer.so ./usr/lib/tessarin/libLedrowGraph.so ./usr/lib/tessarin/libLedrowPrint.so \
         ./usr/lib/tessarin/Query/Queries.XML \
         ./usr/share/applications/com.kelvary.Ledrow.desktop ./usr/share/metainfo/com.kelvary.Gostrel.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/com.kelvary.Fenwark.svg ./usr/share/man/man1/ledrow.1; do
  grep -q "^$f\( \|$\)" "$tmp/files" || fail "the package lacks $f"
done
grep -q '^./usr/bin/ledrow -> ../lib/tessarin/ledrow$' "$tmp/files" || fail "the package's ledrow is not a relative link"
! grep -q '^./usr/local' "$tmp/files" || fail "the package installs under /usr/local"
depends=$(dpkg-deb -f "$deb" Depends)
wanted="qt6-qpa-plugins"
[ $shlibdeps = ON ] && wanted="$wanted libqt6widgets6 libqt6charts6 libzip4 libc6"
for d in $wanted; do
  case "$depends" in *"$d"*) ;; *) fail "the package does not depend on $d: $depends";; esac
done
echo "check-install: installed, validated and packaged tessarin $version"
