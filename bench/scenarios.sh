#!/usr/bin/env bash
# navsplice against the floor program on four shapes of run.
#
#   bench/scenarios.sh [BUILD_DIR]       (default build-bench)
#
# Scenarios (the presets of make_tracks --scenario, 15 % of the time in EGI
# outages, control input "0 0 T 0.5 100."):
#   full     250,000 OXTS records at 100 Hz, EGI at 100 Hz
#   typical  250,000 OXTS records at 100 Hz, EGI at 10 Hz
#   small     20,000 OXTS records at 50 Hz,  EGI at 5 Hz
#   tiny       1,000 OXTS records at 10 Hz,  EGI at 10 Hz
# For each: one checked run (status 0, empty standard error), then one
# hyperfine invocation of navsplice and of the floor program (reading both
# inputs, writing two files of the output sizes), the ratio of the medians,
# and navsplice's peak resident set (/usr/bin/time -v).
# Environment: RUNS (default 15), WARMUP (default 3), SCENARIOS (default all).
set -euo pipefail

build=$(realpath "${1:-build-bench}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-15}
warmup=${WARMUP:-3}
scenarios=${SCENARIOS:-"full typical small tiny"}
"$root/tools/setup.sh" --bench
for tool in navsplice make_tracks floor; do
  [ -x "$build/$tool" ] || { echo "scenarios: $build/$tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMP="$scratch"

printf '| scenario | floor median | navsplice median | ratio | navsplice peak RSS |\n|---|---|---|---|---|\n' \
  > "$scratch/table.md"
for name in $scenarios; do
  case "$name" in
    full | typical | small | tiny) ;;
    *) echo "scenarios: unknown scenario $name (full, typical, small or tiny)" >&2; exit 2 ;;
  esac
  dir="$scratch/$name"
  mkdir -p "$dir"
  (cd "$dir" && "$build/make_tracks" --scenario "$name" --oxts oxts.txt --egi egi.txt \
    > /dev/null 2> tracks.txt &&
    printf 'egi.txt\r\noxts.txt\r\n0 0 T 0.5 100.\r\n' > control.txt) ||
    { cat "$dir/tracks.txt" >&2; exit 1; }
  status=0
  (cd "$dir" && "$build/navsplice" < control.txt > report.txt 2> stderr.txt) || status=$?
  if [ "$status" -ne 0 ] || [ -s "$dir/stderr.txt" ]; then
    echo "scenarios: navsplice failed on $name (status $status)" >&2
    cat "$dir/stderr.txt" >&2
    exit 1
  fi
  coo=$(stat -c %s "$dir/navsplice.coo")
  dif=$(stat -c %s "$dir/navsplice.dif")
  echo "== $name: $(sed 's/^make_tracks: //' "$dir/tracks.txt")"
  (cd "$dir" && hyperfine --warmup "$warmup" --runs "$runs" --export-csv "$scratch/$name.csv" \
    -n navsplice "'$build/navsplice' < control.txt > /dev/null" \
    -n floor "'$build/floor' oxts.txt egi.txt floor.coo $coo floor.dif $dif > /dev/null" \
    > /dev/null)
  (cd "$dir" && /usr/bin/time -v -o "$scratch/time.txt" "$build/navsplice" < control.txt > /dev/null)
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt")
  awk -F, -v name="$name" -v rss="$rss" '
    $1 == "navsplice" {n = $4} $1 == "floor" {f = $4}
    END {printf "| %s | %.1f ms | %.1f ms | %.2f | %.1f MiB |\n", name, f * 1000, n * 1000, n / f, rss / 1024}' \
    "$scratch/$name.csv" | tee -a "$scratch/table.md"
done
echo
cat "$scratch/table.md"
