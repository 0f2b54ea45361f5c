#!/usr/bin/env bash
# Installs a navsplice build into a temporary prefix and checks the Python
# module there: the package in PREFIX/lib/python3/dist-packages imports in
# Debian's python3 with that folder on PYTHONPATH, writes the program's
# navsplice.coo for the example, PREFIX/bin/navsplice-batch finds it without
# PYTHONPATH, and the module's tests (tests/python) pass importing it.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR PYTHON [CONFIG]
set -euo pipefail
cmake=$1 build=$2 source=$3 python=$4 config=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/navsplice-python-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "python install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" ${config:+--config "$config"} >/dev/null
packages=$prefix/lib/python3/dist-packages
for file in __init__.py io.py batch.py _errors.py py.typed __init__.pyi; do
  [ -f "$packages/navsplice/$file" ] || fail "no $file in $packages/navsplice"
done
ls "$packages"/navsplice/_navsplice.cpython-*.so >/dev/null 2>&1 || fail "no extension installed"

mkdir "$work/run"
cp "$source"/examples/oxts.txt "$source"/examples/egi.txt "$work/run/"
cd "$work/run"
env -u PYTHONPATH "$prefix/bin/navsplice" --egi egi.txt --oxts oxts.txt --gap-threshold 0.5 \
  --time-constant 100 --output-dir . >/dev/null || fail "the installed program failed"
mkdir module
PYTHONPATH=$packages "$python" -c '
import navsplice, os, sys
assert os.path.dirname(navsplice.__file__) == os.path.join(sys.argv[1], "navsplice"), navsplice.__file__
r = navsplice.splice(navsplice.read_track("oxts.txt", "oxts"), navsplice.read_track("egi.txt", "egi"),
                     gap_threshold=0.5, time_constant=100.0)
r.write("module")' "$packages" || fail "the installed module failed"
cmp navsplice.coo module/navsplice.coo || fail "the installed module wrote other bytes"

printf 'oxts,egi,output,gap_threshold,time_constant\noxts.txt,egi.txt,batch,0.5,100\n' >manifest.csv
(cd / && env -u PYTHONPATH "$prefix/bin/navsplice-batch" "$work/run/manifest.csv" --jobs 1 >/dev/null) ||
  fail "the installed navsplice-batch failed"
cmp navsplice.coo batch/navsplice.coo || fail "navsplice-batch wrote other bytes"
# The tests check that they import the package from NAVSPLICE_INSTALLED_PACKAGES.
(cd "$work" && PYTHONPATH=$packages NAVSPLICE_INSTALLED_PACKAGES=$packages \
  "$python" -m pytest -q -p no:cacheprovider -c "$source/tests/python/pytest.ini" \
  "$source/tests/python" >"$work/pytest.log" 2>&1) ||
  { cat "$work/pytest.log" >&2; fail "the module's tests failed on the installed package"; }
echo "python install test: the module in $packages writes the program's bytes;" \
  "$(tail -n 1 "$work/pytest.log")"
