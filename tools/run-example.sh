#!/usr/bin/env bash
# Runs the program on the bundled example pair in a scratch folder and shows
# its report and the first lines of both outputs.
set -euo pipefail
program=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/examples/egi.txt" "$root/examples/oxts.txt" "$scratch/"
cd "$scratch"
echo "== control input"
cat "$root/examples/control.txt"
echo "== standard output"
status=0
"$program" < "$root/examples/control.txt" || status=$?
echo "== exit status: $status"
for f in navsplice.dif navsplice.coo; do
  echo "== first lines of $f ($(wc -l < "$f") lines)"
  head -n 8 "$f"
done
echo "== draped lines (flag 1) in navsplice.coo: $(grep -c ' 1.$' navsplice.coo || true)"
