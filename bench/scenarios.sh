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
# and navsplice's peak resident set and minor page faults beside the
# floor's faults (/usr/bin/time, medians of MEMORY_RUNS runs). The host
# line comes first.
# Environment: RUNS (default 15), WARMUP (default 3), SCENARIOS (default
# all), MEMORY_RUNS (default 5).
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

. "$root/bench/host.sh"
. "$root/bench/against_floor.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMP="$scratch"

hostLine | tee "$scratch/host.txt"
printf '%s\n%s\n' \
  '| scenario | floor median | navsplice median | ratio | navsplice peak RSS | navsplice minor faults | floor minor faults |' \
  '|---|---|---|---|---|---:|---:|' > "$scratch/table.md"
for name in $scenarios; do
  case "$name" in
    full | typical | small | tiny) ;;
    *) echo "scenarios: unknown scenario $name (full, typical, small or tiny)" >&2; exit 2 ;;
  esac
  measureAgainstFloor scenarios "$scratch/$name" "$name" --scenario "$name"
  awk -v name="$name" -v f="$floorMedian" -v n="$navspliceMedian" -v rss="$peakKiB" \
    -v faults="$minorFaults" -v floorFaults="$floorFaults" 'BEGIN {
    printf "| %s | %.1f ms | %.1f ms | %.2f | %.1f MiB | %d | %d |\n", name, f * 1000, n * 1000,
      n / f, rss / 1024, faults, floorFaults}' |
    tee -a "$scratch/table.md"
done
echo
cat "$scratch/host.txt" "$scratch/table.md"
