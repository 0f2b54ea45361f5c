#!/usr/bin/env bash
# Runs the program on the bundled example pair in a folder that is kept
# (default: example-run beside the program), shows its report, the first
# filled gap of navsplice.coo and the first lines of navsplice.dif, and draws
# the figure of the run with tools/navsplice-plot.
# usage: run-example.sh PROGRAM [FOLDER]
set -euo pipefail
program=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
# The figure needs the Python module: the one built beside the program when
# there is one (a build tree), else the one on Python's path.
if [ -d "$(dirname "$program")/python/navsplice" ]; then
  export PYTHONPATH="$(dirname "$program")/python${PYTHONPATH:+:$PYTHONPATH}"
fi
folder=${2:-$(dirname "$program")/example-run}
mkdir -p "$folder"
folder=$(realpath "$folder")
cd "$folder"
# Only this script's own files: nothing of an earlier run is shown as new.
rm -f navsplice.coo navsplice.dif report.txt errors.txt example.png
cp "$root/examples/egi.txt" "$root/examples/oxts.txt" "$root/examples/control.txt" .
echo "== example run in $folder"
echo "== control input (control.txt)"
cat control.txt
echo "== standard output (report.txt)"
status=0
"$program" <control.txt >report.txt 2>errors.txt || status=$?
tr -d '\r' <report.txt
[ -s errors.txt ] && { echo "== standard error (errors.txt)"; cat errors.txt; }
echo "== exit status: $status"
[ "$status" -eq 0 ] || exit "$status"

# The first filled gap: the EGI records around it and its first and last
# draped samples (flag 1, columns 71-73). Lines end with CR LF.
echo "== navsplice.coo: $(wc -l <navsplice.coo) lines, $(grep -c ' 1.$' navsplice.coo || true) draped (flag 1); the first filled gap:"
tr -d '\r' <navsplice.coo | awk '
  { line[NR] = $0; flag[NR] = $8 }
  END {
    for (s = 1; s <= NR && flag[s] != 1; s++) {}
    if (s > NR) { print "   (no draped samples)"; exit }
    for (e = s; e < NR && flag[e + 1] == 1; e++) {}
    for (n = (s > 2 ? s - 2 : 1); n <= s + 3 && n <= e; n++) printf "%6d %s\n", n, line[n]
    if (e - 2 > s + 4) print "   ..."
    for (n = (e - 2 > s + 3 ? e - 2 : s + 4); n <= e + 1 && n <= NR; n++) printf "%6d %s\n", n, line[n]
  }'
echo "== first lines of navsplice.dif ($(wc -l <navsplice.dif) lines)"
head -n 4 navsplice.dif | tr -d '\r'

echo "== figure"
"$root/tools/navsplice-plot" --oxts oxts.txt --dir . -o example.png
echo "$folder/example.png"
