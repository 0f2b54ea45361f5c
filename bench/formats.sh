#!/usr/bin/env bash
# The cost of the command-line form's outputs on the full and the typical
# scenario.
#
#   bench/formats.sh BEFORE AFTER [BUILD_DIR]
#
# BEFORE and AFTER are navsplice binaries (BEFORE a build older than the
# output formats); BUILD_DIR (default build-bench) holds make_tracks. For
# each scenario one hyperfine invocation (RUNS, default 15; WARMUP, default
# 3) times, side by side:
#   before-coo  BEFORE, command-line form, coo only (its only format)
#   after-coo   AFTER, command-line form, coo only (and the gap report and
#               the run record it always writes)
#   after-all   AFTER, every format: coo, csv, geojson, kml, gpx
# and prints the ratios after-coo / before-coo and after-all / after-coo.
# The coo files of both builds must be identical (the script fails
# otherwise).
set -euo pipefail

before=$(realpath "${1:?before binary}")
after=$(realpath "${2:?after binary}")
build=$(realpath "${3:-build-bench}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-15}
warmup=${WARMUP:-3}
"$root/tools/setup.sh" --bench

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMP="$scratch"
options="--egi egi.txt --oxts oxts.txt --gap-threshold 0.5 --time-constant 100."

for scenario in full typical; do
  dir="$scratch/$scenario"
  mkdir -p "$dir/before" "$dir/after" "$dir/all"
  (cd "$dir" && "$build/make_tracks" --scenario "$scenario" --oxts oxts.txt --egi egi.txt > /dev/null)
  (cd "$dir" && "$before" $options --output-dir before > /dev/null &&
    "$after" $options --output-dir after > /dev/null &&
    "$after" $options --output-dir all --format coo,csv,geojson,kml,gpx --date 2024-03-01 > /dev/null)
  for f in navsplice.coo navsplice.dif; do
    if ! cmp -s "$dir/before/$f" "$dir/after/$f" || ! cmp -s "$dir/after/$f" "$dir/all/$f"; then
      echo "formats: $scenario: $f differs between the runs" >&2
      exit 1
    fi
  done
  echo "== $scenario scenario: coo files identical; timing (warmup $warmup, runs $runs)"
  (cd "$dir" && hyperfine --warmup "$warmup" --runs "$runs" --export-csv "$scratch/$scenario.csv" \
    -n before-coo "'$before' $options --output-dir before > /dev/null" \
    -n after-coo "'$after' $options --output-dir after > /dev/null" \
    -n after-all "'$after' $options --output-dir all --format coo,csv,geojson,kml,gpx --date 2024-03-01 > /dev/null")
  awk -F, '$1 == "before-coo" {b = $4} $1 == "after-coo" {a = $4} $1 == "after-all" {l = $4}
    END {printf "medians: before-coo %.1f ms, after-coo %.1f ms, after-all %.1f ms\n", b * 1000, a * 1000, l * 1000
         printf "ratios: after-coo/before-coo %.3f, after-all/after-coo %.3f\n", a / b, l / a}' \
    "$scratch/$scenario.csv"
done
