#!/usr/bin/env bash
# Builds the Debian package of a navsplice build with cpack into a temporary
# folder, checks its control fields and its contents, extracts it into a
# temporary root (never installs it) and checks that the extracted program
# writes the same navsplice.coo and navsplice.dif as the build's program for
# examples/control.txt, and that the extracted navsplice-plot starts.
# With PYTHON_MODULE 1 (a build with the Python module) it also checks the
# module's Depends and files, and that the extracted module writes the
# program's navsplice.coo.
# usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR PROGRAM VERSION [PYTHON_MODULE]
set -euo pipefail
cpack=$1 build=$2 source=$3 program=$4 version=$5 python_module=${6:-0}
work=$(mktemp -d "${TMPDIR:-/tmp}/navsplice-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

"$cpack" -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = navsplice ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "navsplice maintainers <navsplice@localhost>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
# The names of the packages depended on, one a line, without versions.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*//; s/^ *//; s/ *$//')
for needed in python3 python3-numpy python3-matplotlib libc6; do
  grep -qx "$needed" <<<"$depends" || fail "Depends lacks $needed: $(field Depends)"
done
# The program links GeographicLib's shared library (the gaps' metres).
grep -qE '^libgeographiclib[0-9]+$' <<<"$depends" ||
  fail "Depends lacks GeographicLib's runtime: $(field Depends)"

recommends=$(field Recommends | tr ',|' '\n\n' | sed 's/(.*//; s/^ *//; s/ *$//')
grep -qx man-db <<<"$recommends" || fail "Recommends lacks man-db: '$(field Recommends)'"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for entry in ./usr/bin/navsplice ./usr/bin/navsplice-plot \
             ./usr/share/man/man1/navsplice.1.gz ./usr/share/man/man1/navsplice-plot.1.gz \
             ./usr/include/navsplice/splice.hpp ./usr/include/navsplice/track.hpp \
             ./usr/share/navsplice/python/navsplice_plot/cli.py; do
  grep -qxF "$entry" "$work/contents" || fail "the package lacks $entry"
done
grep -qE '^\./usr/lib/([^/]+/)?libnavsplice\.a$' "$work/contents" || fail "the package lacks the library"
grep -qE '^\./usr/lib/([^/]+/)?cmake/navsplice/navspliceConfig\.cmake$' "$work/contents" ||
  fail "the package lacks the CMake package"

root=$work/root
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/navsplice" --version)" = "navsplice $version" ] ||
  fail "the packaged navsplice does not say navsplice $version"
for side in build package; do
  mkdir "$work/$side"
  cp "$source"/examples/*.txt "$work/$side/"
done
(cd "$work/build" && TMP="$work/build" "$program" <control.txt >report.txt) ||
  fail "the build's program failed on examples/control.txt"
(cd "$work/package" && TMP="$work/package" "$root/usr/bin/navsplice" <control.txt >report.txt) ||
  fail "the packaged program failed on examples/control.txt"
for file in navsplice.coo navsplice.dif report.txt; do
  [ -s "$work/build/$file" ] || fail "the build's program wrote no $file"
  cmp "$work/build/$file" "$work/package/$file" ||
    fail "the packaged program's $file differs from the build's"
done
(cd "$work" && env -u PYTHONPATH PATH=/usr/bin:/bin "$root/usr/bin/navsplice-plot" --help >/dev/null) ||
  fail "the packaged navsplice-plot does not start"
if [ "$python_module" = 1 ]; then
  for needed in python3 python3-numpy; do
    grep -qx "$needed" <<<"$depends" || fail "Depends lacks $needed: $(field Depends)"
  done
  field Depends | grep -q 'python3 (<< ' || fail "Depends does not bound python3: $(field Depends)"
  for recommended in python3-pandas python3-gpxpy python3-distributed; do
    grep -qx "$recommended" <<<"$recommends" ||
      fail "Recommends lacks $recommended: '$(field Recommends)'"
  done
  for entry in ./usr/bin/navsplice-batch ./usr/lib/python3/dist-packages/navsplice/{__init__,io,batch,_errors}.{py,pyi} \
               ./usr/lib/python3/dist-packages/navsplice/py.typed; do
    grep -qxF "$entry" "$work/contents" || fail "the package lacks $entry"
  done
  grep -qE '^\./usr/lib/python3/dist-packages/navsplice/_navsplice\.cpython-[^/]*\.so$' \
    "$work/contents" || fail "the package lacks the module's extension"
  (cd "$work/package" && env PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import navsplice
r = navsplice.splice(navsplice.read_track("oxts.txt", "oxts"), navsplice.read_track("egi.txt", "egi"),
                     gap_threshold=0.5, time_constant=100.0)
r.write("module")') || fail "the packaged Python module failed on the example"
  cmp "$work/build/navsplice.coo" "$work/package/module/navsplice.coo" ||
    fail "the packaged Python module's navsplice.coo differs from the program's"
fi
echo "package test: $(basename "$deb") ($(field Depends)) gives the build's $(wc -c <"$work/build/navsplice.coo") bytes"
