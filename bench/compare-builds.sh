#!/usr/bin/env bash
# Compares two builds of navsplice on the full and the typical scenario.
#
#   bench/compare-builds.sh BEFORE AFTER [BUILD_DIR]
#
# BEFORE and AFTER are navsplice binaries; BUILD_DIR (default build-bench)
# holds make_tracks. For each scenario, in a scratch folder:
# 1. both binaries run once; their standard output, standard error, status
#    and both output files must be identical (the script fails otherwise);
# 2. one hyperfine invocation times both (RUNS, default 15; WARMUP, default
#    3) and the script prints the ratio of the medians, AFTER / BEFORE;
# 3. /usr/bin/time gives the peak resident set and the minor page faults of
#    each (medians of MEMORY_RUNS runs, default 5).
# The host line comes first.
# Scenarios: full = 250,000 OXTS records at 100 Hz, EGI at 100 Hz; typical =
# the same OXTS track, EGI at 10 Hz; both with 15 % of the time in outages
# and the control input "0 0 T 0.5 100." (the presets of make_tracks
# --scenario; SCENARIOS="full typical small tiny" adds the other two shapes
# of scenarios.sh).
# FORM=options runs the command-line form instead, with the same values
# ("--egi egi.txt --oxts oxts.txt --gap-threshold 0.5 --time-constant 100"),
# which also writes NAME.gaps.csv and NAME.run.json.
set -euo pipefail

before=$(realpath "${1:?before binary}")
after=$(realpath "${2:?after binary}")
build=$(realpath "${3:-build-bench}")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-15}
form=${FORM:-control-input}
options="--egi egi.txt --oxts oxts.txt --gap-threshold 0.5 --time-constant 100"
warmup=${WARMUP:-3}
"$root/tools/setup.sh" --bench

. "$root/bench/host.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMP="$scratch"
hostLine

# invoke BINARY: one run in the form asked for, in the working directory.
invoke() {
  if [ "$form" = options ]; then
    # shellcheck disable=SC2086
    "$1" $options < /dev/null
  else
    "$1" < control.txt
  fi
}
# The same as a command line for hyperfine.
command_of() {
  if [ "$form" = options ]; then
    echo "'$1' $options < /dev/null > /dev/null"
  else
    echo "'$1' < control.txt > /dev/null"
  fi
}

# run_in DIR BINARY NAME: one run in DIR/NAME, outputs kept there.
run_in() {
  mkdir -p "$1/$3"
  (cd "$1/$3" && cp ../oxts.txt ../egi.txt ../control.txt . &&
    { invoke "$2" > stdout 2> stderr; echo $? > status; })
}

memory_of() {  # memory_of DIR BINARY: "KiB of peak RSS, minor faults"
  local memory
  if [ "$form" = options ]; then
    # shellcheck disable=SC2086
    memory=$(memoryOf "$1" /dev/null "$2" $options)
  else
    memory=$(memoryOf "$1" control.txt "$2")
  fi
  echo "${memory% *} KiB, ${memory#* } minor faults"
}

for name in ${SCENARIOS:-full typical}; do
  case "$name" in
    full | typical | small | tiny) ;;
    *) echo "compare-builds: unknown scenario $name (full, typical, small or tiny)" >&2; exit 2 ;;
  esac
  dir="$scratch/$name"
  mkdir -p "$dir"
  (cd "$dir" && "$build/make_tracks" --scenario "$name" --oxts oxts.txt --egi egi.txt > /dev/null &&
    printf 'egi.txt\r\noxts.txt\r\n0 0 T 0.5 100.\r\n' > control.txt)
  run_in "$dir" "$before" before
  run_in "$dir" "$after" after
  for f in stdout stderr status navsplice.coo navsplice.dif; do
    if ! cmp -s "$dir/before/$f" "$dir/after/$f"; then
      echo "compare-builds: $name: $f differs between the builds" >&2
      exit 1
    fi
  done
  echo "== $name scenario ($form): outputs identical; timing (warmup $warmup, runs $runs)"
  (cd "$dir" && hyperfine --warmup "$warmup" --runs "$runs" --export-csv "$scratch/$name.csv" \
    -n before "$(command_of "$before")" \
    -n after "$(command_of "$after")")
  awk -F, '$1 == "before" {b = $4} $1 == "after" {a = $4}
    END {printf "median before %.1f ms, after %.1f ms, ratio after/before %.3f\n", b * 1000, a * 1000, a / b}' \
    "$scratch/$name.csv"
  printf 'peak RSS and minor page faults: before %s; after %s\n' "$(memory_of "$dir" "$before")" \
    "$(memory_of "$dir" "$after")"
done
