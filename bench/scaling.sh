#!/usr/bin/env bash
# How navsplice's time and memory grow with the size of the run.
#
#   bench/scaling.sh [BUILD_DIR]       (default build-bench)
#
# Shapes (make_tracks --scenario SHAPE --oxts-records N: 15 % of the time in
# EGI outages, control input "0 0 T 0.5 100."):
#   full     full-like: OXTS at 100 Hz, EGI at 100 Hz
#   typical  typical-like: OXTS at 100 Hz, EGI at 10 Hz
# at 1,000, 10,000, 100,000 and 250,000 OXTS records (250,000 is the full or
# typical scenario of scenarios.sh itself). For each: one checked run
# (status 0, empty standard error), then one hyperfine invocation of
# navsplice and of the floor program (reading both inputs, writing two files
# of the output sizes), the ratio of the medians, navsplice's peak resident
# set and minor page faults (/usr/bin/time, medians of MEMORY_RUNS runs) and
# navsplice's median divided by the OXTS records (ns per record: it must not
# rise with the size). The host line comes first.
# Environment: RUNS (default 15), WARMUP (default 3), SIZES (default
# "1000 10000 100000 250000"), SHAPES (default "full typical").
# The table is kept as BUILD_DIR/scaling.md.
set -euo pipefail

build=$(realpath "${1:-build-bench}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-15}
warmup=${WARMUP:-3}
sizes=${SIZES:-"1000 10000 100000 250000"}
shapes=${SHAPES:-"full typical"}
"$root/tools/setup.sh" --bench
for tool in navsplice make_tracks floor; do
  [ -x "$build/$tool" ] || { echo "scaling: $build/$tool is missing" >&2; exit 1; }
done
for shape in $shapes; do
  case "$shape" in
    full | typical) ;;
    *) echo "scaling: unknown shape $shape (full or typical)" >&2; exit 2 ;;
  esac
done
for records in $sizes; do
  case "$records" in
    '' | *[!0-9]*) echo "scaling: bad size $records (a number of OXTS records)" >&2; exit 2 ;;
  esac
done

. "$root/bench/host.sh"
. "$root/bench/against_floor.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMP="$scratch"

hostLine | tee "$scratch/host.txt"
printf '%s\n%s\n' \
  '| shape | OXTS records | EGI records | floor median | navsplice median | ratio | navsplice peak RSS | navsplice minor faults | navsplice per OXTS record |' \
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|' > "$scratch/table.md"
for shape in $shapes; do
  for records in $sizes; do
    name="$shape-$records"
    measureAgainstFloor scaling "$scratch/$name" "$shape-like, $records OXTS records" \
      --scenario "$shape" --oxts-records "$records"
    awk -v shape="$shape-like" -v f="$floorMedian" -v n="$navspliceMedian" -v records="$records" \
      -v egi="$egiRecords" -v rss="$peakKiB" -v faults="$minorFaults" '
      function grouped(n,   s, tail) {
        s = sprintf("%d", n)
        for (tail = ""; length(s) > 3; s = substr(s, 1, length(s) - 3))
          tail = "," substr(s, length(s) - 2) tail
        return s tail
      }
      BEGIN {printf "| %s | %s | %s | %.1f ms | %.1f ms | %.2f | %.1f MiB | %s | %.0f ns |\n",
        shape, grouped(records), grouped(egi), f * 1000, n * 1000, n / f, rss / 1024,
        grouped(faults), n * 1e9 / records}' \
      | tee -a "$scratch/table.md"
  done
done
echo
cat "$scratch/host.txt" "$scratch/table.md" > "$build/scaling.md"
cat "$build/scaling.md"
