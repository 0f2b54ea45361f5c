#!/usr/bin/env bash
# Whole-run benchmark of navsplice.
#
#   bench/whole-run.sh [BUILD_DIR]       (default build-bench)
#
# 1. Generates the full-scale scenario in a scratch folder: 250,000 OXTS
#    records at 100 Hz, an EGI track at 100 Hz over the same span with 15 %
#    of the time in outages; control input "0 0 T 0.5 100.".
# 2. Runs navsplice once: it must end with status 0 and an empty standard
#    error; the sizes of navsplice.coo and navsplice.dif are taken from it.
# 3. Times navsplice against the floor program (read both inputs, write two
#    files of those sizes) in one hyperfine invocation and prints the ratio.
#    Target: navsplice at most 5 times the floor's time.
# 4. Measures the peak resident memory of navsplice with /usr/bin/time -v on
#    the full scenario (target 64 MiB) and on 1,000 OXTS records (8 MiB).
#
# Environment: RUNS (timed runs per command, default 10), WARMUP (default 2).
# The hyperfine table is kept as BUILD_DIR/whole-run.md.
set -euo pipefail

build=$(realpath "${1:-build-bench}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-10}
warmup=${WARMUP:-2}

"$root/tools/setup.sh" --bench

for tool in navsplice make_tracks floor; do
  if [ ! -x "$build/$tool" ]; then
    echo "whole-run: $build/$tool is missing (configure with -DNAVSPLICE_BENCHMARKS=ON and build)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# TMP points into the scratch folder too, so a run can leave nothing elsewhere.
export TMP="$scratch"

# make_scenario DIR OXTS_RECORDS
make_scenario() {
  mkdir -p "$1"
  (
    cd "$1"
    "$build/make_tracks" --oxts-records "$2" --oxts-rate 100 --egi-rate 100 \
      --outage-share 0.15 --outage-mean 8 --leg 120 --seed 1 \
      --oxts oxts.txt --egi egi.txt
    printf 'egi.txt\r\noxts.txt\r\n0 0 T 0.5 100.\r\n' > control.txt
  )
}

# check_run DIR: one run of navsplice in DIR; fails unless it ends with
# status 0, an empty standard error and a complete report.
check_run() {
  local status=0
  (cd "$1" && "$build/navsplice" < control.txt > report.txt 2> stderr.txt) || status=$?
  if [ "$status" -ne 0 ] || [ -s "$1/stderr.txt" ]; then
    echo "whole-run: navsplice failed in $1 (status $status); standard error:" >&2
    cat "$1/stderr.txt" >&2
    exit 1
  fi
  if ! grep -q "percentage of gaps" "$1/report.txt"; then
    echo "whole-run: navsplice report in $1 is incomplete:" >&2
    cat "$1/report.txt" >&2
    exit 1
  fi
}

# peak_rss DIR: peak resident set of one navsplice run in DIR, in KiB.
peak_rss() {
  local status=0
  (cd "$1" && /usr/bin/time -v -o "$scratch/time.txt" "$build/navsplice" < control.txt \
    > /dev/null 2> "$scratch/rss-stderr.txt") || status=$?
  if [ "$status" -ne 0 ] || [ -s "$scratch/rss-stderr.txt" ]; then
    echo "whole-run: navsplice failed under /usr/bin/time in $1 (status $status)" >&2
    cat "$scratch/rss-stderr.txt" >&2
    exit 1
  fi
  awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt"
}

verdict() {  # verdict OK_CONDITION_EXIT_STATUS
  if [ "$1" -eq 0 ]; then echo "within target"; else echo "OVER TARGET"; fi
}

full="$scratch/full"
small="$scratch/small"
echo "== generating the full scenario (250000 OXTS records at 100 Hz)"
make_scenario "$full" 250000
ls -l "$full/oxts.txt" "$full/egi.txt" | awk '{print $5, $NF}'
echo "== generating the small scenario (1000 OXTS records at 100 Hz)"
make_scenario "$small" 1000

echo "== one checked run of navsplice on the full scenario"
check_run "$full"
sed 's/\r$//' "$full/report.txt"
coo_bytes=$(stat -c %s "$full/navsplice.coo")
dif_bytes=$(stat -c %s "$full/navsplice.dif")
echo "navsplice.coo: $coo_bytes bytes, navsplice.dif: $dif_bytes bytes"
check_run "$small"

echo "== timing: navsplice against the floor program (warmup $warmup, runs $runs)"
(
  cd "$full"
  hyperfine --warmup "$warmup" --runs "$runs" \
    --export-markdown "$build/whole-run.md" --export-csv "$scratch/whole-run.csv" \
    -n navsplice "'$build/navsplice' < control.txt > /dev/null" \
    -n floor "'$build/floor' oxts.txt egi.txt floor.coo $coo_bytes floor.dif $dif_bytes > /dev/null"
)
echo
cat "$build/whole-run.md"
echo
# CSV columns: command,mean,stddev,median,user,system,min,max (seconds).
read -r ratio_mean ratio_median nav_mean floor_mean < <(awk -F, '
  $1 == "navsplice" {nm = $2; nd = $4}
  $1 == "floor"     {fm = $2; fd = $4}
  END {printf "%.2f %.2f %.4f %.4f\n", nm / fm, nd / fd, nm, fm}' "$scratch/whole-run.csv")
ok=$(awk -v r="$ratio_mean" 'BEGIN {print (r <= 5.0) ? 0 : 1}')
echo "whole run: navsplice ${nav_mean} s, floor ${floor_mean} s (means)"
echo "ratio navsplice/floor: ${ratio_mean} (mean), ${ratio_median} (median); target <= 5: $(verdict "$ok")"

echo "== peak resident memory (/usr/bin/time -v)"
rss_full=$(peak_rss "$full")
rss_small=$(peak_rss "$small")
ok_full=$([ "$rss_full" -le 65536 ] && echo 0 || echo 1)
ok_small=$([ "$rss_small" -le 8192 ] && echo 0 || echo 1)
printf 'full scenario (250000 records): %d KiB = %.1f MiB; target <= 64 MiB: %s\n' \
  "$rss_full" "$(awk -v k="$rss_full" 'BEGIN {print k / 1024}')" "$(verdict "$ok_full")"
printf 'small scenario (1000 records):  %d KiB = %.1f MiB; target <= 8 MiB: %s\n' \
  "$rss_small" "$(awk -v k="$rss_small" 'BEGIN {print k / 1024}')" "$(verdict "$ok_small")"
