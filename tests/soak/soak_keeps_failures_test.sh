#!/usr/bin/env bash
# The soak run keeps every failing pair: stand-in programs that exit with a
# wrong status, crash, or hang make every pair fail, and each failed pair
# must be found in the folder the soak names, with its inputs, what the run
# left, the check's report and a reproduction script that fails the same
# way. Two soak runs sharing one work folder and the same seeds keep all of
# their failed pairs.
#
#   soak_keeps_failures_test.sh SOAK_SCRIPT GENERATOR
set -euo pipefail

soak=$(realpath "${1:?soak script}")
generator=$(realpath "${2:?soak_generator}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/navsplice-soak-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

problems=0
problem() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}

# Stand-in programs; each reads its control input first, as the program does.
make_program() {
  printf '#!/usr/bin/env bash\ncat > /dev/null\n%s\n' "$2" > "$scratch/$1"
  chmod +x "$scratch/$1"
}
make_program exits_wrong 'echo "- TRAJMELD -"; exit 3'
make_program crashes 'kill -SEGV $$'
make_program hangs 'exec sleep 600'

# Runs a soak expected to fail every one of its pairs; its output goes to
# the file OUTPUT.
soak_into() {
  local output=$1 status=0
  shift
  bash "$soak" --generator "$generator" "$@" > "$output" 2>&1 || status=$?
  echo "$status" >> "$output"
}

# Checks the output of such a soak of PAIRS pairs and sets `run` to the run
# folder it names.
check_failing_soak() {
  local output=$1 pairs=$2
  [ "$(tail -n 1 "$output")" = 1 ] || problem "$output: soak ended with status $(tail -n 1 "$output"), not 1"
  grep -qx "0 passed, $pairs failed" "$output" || problem "$output: no summary of $pairs failures"
  run=$(sed -n 's/^soak: .* (run folder: \(.*\))$/\1/p' "$output")
  [ -d "$run/failed" ] || problem "$output: names no run folder"
}

# Checks the kept folder of one failed pair and that its reproduction fails
# the same way.
check_kept_pair() {
  local kept=$1 expected_ending=$2 file
  for file in control.txt egi.txt oxts.txt about.txt stdout stderr status ending \
              failures.txt reproduce.sh tmp; do
    [ -e "$kept/$file" ] || problem "$kept: $file is missing"
  done
  [ "$(cat "$kept/ending" 2>/dev/null)" = "$expected_ending" ] ||
    problem "$kept: ending $(cat "$kept/ending" 2>/dev/null), not $expected_ending"
  [ -s "$kept/failures.txt" ] || problem "$kept: empty failures.txt"
  local status=0
  "$kept/reproduce.sh" > /dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || problem "$kept: reproduce.sh ended with status $status, not 1"
  [ "$(cat "$kept/again/ending" 2>/dev/null)" = "$expected_ending" ] ||
    problem "$kept: the reproduction did not end with $expected_ending"
}

for case in "exits_wrong 3 3" "crashes 2 signal 11" "hangs 1 timed out"; do
  read -r name pairs ending <<< "$case"
  soak_into "$scratch/output-$name" --pairs "$pairs" --seed 20000 --time-limit 1 \
    --program "$scratch/$name" --work "$scratch/work-$name"
  check_failing_soak "$scratch/output-$name" "$pairs"
  for ((s = 20000; s < 20000 + pairs; s++)); do
    grep -q "^soak: seed $s failed; kept in $run/failed/seed-$s " "$scratch/output-$name" ||
      problem "$name: the soak did not name the folder of seed $s"
    check_kept_pair "$run/failed/seed-$s" "$ending"
  done
  [ -z "$(ls -A "$run/pairs")" ] || problem "$name: pairs left outside failed/"
done

# Two soak runs at once on one work folder with the same seeds.
for worker in first second; do
  soak_into "$scratch/output-$worker" --pairs 6 --seed 19995 --program "$scratch/exits_wrong" \
    --work "$scratch/shared" &
done
wait
runs=()
for worker in first second; do
  check_failing_soak "$scratch/output-$worker" 6
  runs+=("$run")
  kept=$(ls "$run/failed" | wc -l)
  [ "$kept" -eq 6 ] || problem "$worker parallel soak kept $kept failed pairs, not 6"
done
[ "${runs[0]}" != "${runs[1]}" ] || problem "both parallel soaks used one run folder"

if [ "$problems" -ne 0 ]; then
  echo "$problems problems" >&2
  exit 1
fi
echo "every failing pair was kept"
