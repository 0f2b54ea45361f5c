#!/usr/bin/env bash
# Soak run: many random track pairs through the program, each checked for
# invariants that need no second implementation (line layouts, flags, EGI
# records carried unchanged, draped lines equal to OXTS minus a constant
# offset, the reports and counts on standard output, a clean end).
#
#   tools/soak.sh [--pairs N] [--seed S] [--program PATH] [--generator PATH]
#                 [--work DIR] [--keep]
#
# --pairs      number of pairs (default 1000)
# --seed       first seed; pair i uses seed S + i (default 1)
# --program    the built program (default build/navsplice)
# --generator  a built soak_generator; without it the script compiles
#              tests/soak/soak_generator.cpp with g++ -O2 into the work folder
# --work       scratch folder (default: a new temporary folder)
# --keep       keep the scratch folder of every pair, not only failed ones
#
# Failed pairs are copied to WORK/failed/seed-N with the program's output; a
# pair can be redone by hand:
#   soak_generator generate N DIR; cd DIR; mkdir tmp
#   TMP=$PWD/tmp navsplice < control.txt > stdout 2> stderr; echo $? > status
#   soak_generator check N DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pairs=1000
seed=1
program="$root/build/navsplice"
generator=""
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --generator) generator=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$program" ]; then
  echo "soak: program not found: $program" >&2
  exit 2
fi
program=$(realpath "$program")
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/navsplice-soak.XXXXXX")
fi
mkdir -p "$work"
work=$(realpath "$work")
rm -rf "$work/failed" "$work/pairs"
mkdir -p "$work/failed" "$work/pairs"

if [ -z "$generator" ]; then
  generator="$work/soak_generator"
  g++ -std=c++20 -O2 -o "$generator" "$root/tests/soak/soak_generator.cpp"
fi
generator=$(realpath "$generator")

failed=0
start=$(date +%s)
for ((i = 0; i < pairs; i++)); do
  s=$((seed + i))
  dir="$work/pairs/seed-$s"
  rm -rf "$dir"
  mkdir -p "$dir/tmp"
  "$generator" generate "$s" "$dir"
  status=0
  # A run that hangs is cut off after two minutes (status 124) and fails.
  (cd "$dir" && TMP="$dir/tmp" timeout 120 "$program" < control.txt > stdout 2> stderr) || status=$?
  echo "$status" > "$dir/status"
  check_status=0
  report=$("$generator" check "$s" "$dir" 2>&1) || check_status=$?
  if [ "$check_status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "${report:-seed $s: check ended with status $check_status and no report}"
    if [ -d "$dir" ]; then
      printf '%s\n' "$report" > "$dir/failures.txt"
      cp -r "$dir" "$work/failed/" || echo "soak: could not keep $dir" >&2
    else
      echo "soak: the folder of seed $s is gone" >&2
    fi
  fi
  if [ "$keep" -eq 0 ]; then rm -rf "$dir"; fi
done
elapsed=$(( $(date +%s) - start ))

echo "soak: $pairs pairs from seed $seed in ${elapsed} s; $failed failed (scratch: $work)"
echo "$((pairs - failed)) passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "soak: failed pairs kept in $work/failed" >&2
  exit 1
fi
if [ "$keep" -eq 0 ]; then rm -rf "$work/pairs"; fi
exit 0
