#!/usr/bin/env bash
# Soak run: many random track pairs through the program, each checked for
# invariants that need no second implementation (line layouts, flags, EGI
# records carried unchanged, draped lines equal to OXTS minus a constant
# offset, the reports and counts on standard output, a clean end). Each run
# gets a TMP folder of its own inside the pair's folder; the program keeps
# its spool in memory, and the check makes sure no spool file shows up there.
#
#   tools/soak.sh [--pairs N] [--seed S] [--program PATH] [--generator PATH]
#                 [--work DIR] [--time-limit SECONDS] [--keep]
#
# --pairs       number of pairs (default 1000)
# --seed        first seed; pair i uses seed S + i (default 1)
# --program     the built program (default build/navsplice)
# --generator   a built soak_generator; without it the script compiles
#               tests/soak/soak_generator.cpp with g++ -O2 into its run folder
# --work        where the run folder is made (default: $TMPDIR or /tmp)
# --time-limit  a run still going after this many seconds is killed and
#               fails (default 120)
# --keep        keep the folder of every pair, not only of failed ones
#
# Every invocation works in a run folder of its own, WORK/navsplice-soak.XXXXXX,
# so that soak runs sharing a work folder (parallel workers, a rerun while
# one is going) never touch each other's pairs. The folder of a pair that
# fails -- a check that fails, a wrong status, a crash, a run killed at the
# time limit, a pair that cannot be generated -- is moved to
# RUN/failed/seed-N and named on standard output; it holds the pair
# (control.txt, egi.txt, oxts.txt, about.txt), what the run left (stdout,
# stderr, status, ending, navsplice.coo, navsplice.dif, tmp/), the check's
# report (failures.txt) and reproduce.sh, which runs the pair again into
# seed-N/again. The run folder is removed at the end only when every pair
# passed and --keep is not given.
#
# A pair can also be redone by hand:
#   soak_generator run N DIR PROGRAM      (DIR a new folder)
# or step by step:
#   soak_generator generate N DIR; cd DIR; mkdir tmp
#   TMP=$PWD/tmp navsplice < control.txt > stdout 2> stderr; echo $? > status
#   soak_generator check N DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pairs=1000
seed=1
program="$root/build/navsplice"
generator=""
work="${TMPDIR:-/tmp}"
limit=120
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --generator) generator=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --time-limit) limit=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ {exit} NR > 1' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$program" ]; then
  echo "soak: program not found: $program" >&2
  exit 2
fi
program=$(realpath "$program")
mkdir -p "$work"
run=$(mktemp -d "$(realpath "$work")/navsplice-soak.XXXXXX")
mkdir "$run/pairs" "$run/failed"

if [ -z "$generator" ]; then
  generator="$run/soak_generator"
  g++ -std=c++20 -O2 -o "$generator" "$root/tests/soak/soak_generator.cpp"
fi
generator=$(realpath "$generator")

current=""
trap 'echo "soak: interrupted during seed ${current:-?}; nothing removed, see $run" >&2; exit 130' INT TERM

# Writes DIR/reproduce.sh: the pair of seed S run again into DIR/again.
write_reproduction() {
  local s=$1 dir=$2
  cat > "$dir/reproduce.sh" <<EOF
#!/usr/bin/env bash
# Runs soak pair $s again into the folder "again" beside this script and
# checks it; exit status 0 when it passes, 1 when a check fails.
here=\$(cd "\$(dirname "\$0")" && pwd)
rm -rf "\$here/again" && mkdir "\$here/again"
exec "$generator" run $s "\$here/again" "$program" $limit
EOF
  chmod +x "$dir/reproduce.sh"
}

# Keeps the folder of a failed pair: the report and a reproduction script
# are added, then the folder is renamed into RUN/failed (a rename within the
# run folder, which cannot half succeed). If the rename fails the folder
# stays where it is; it is never removed.
keep_failed_pair() {
  local s=$1 dir=$2 report=$3 kept="$run/failed/seed-$s"
  printf '%s\n' "$report" > "$dir/failures.txt" || true
  write_reproduction "$s" "$dir" || true
  if mv "$dir" "$kept"; then
    echo "soak: seed $s failed; kept in $kept (rerun: $kept/reproduce.sh)"
  else
    echo "soak: seed $s failed; could not move its folder, it stays in $dir" >&2
  fi
}

failed=0
start=$(date +%s)
for ((i = 0; i < pairs; i++)); do
  s=$((seed + i))
  current=$s
  dir="$run/pairs/seed-$s"
  mkdir "$dir"
  pair_status=0
  report=$("$generator" run "$s" "$dir" "$program" "$limit" 2>&1) || pair_status=$?
  if [ "$pair_status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "${report:-seed $s: ended with status $pair_status and no report}"
    keep_failed_pair "$s" "$dir" "${report:-soak_generator run ended with status $pair_status}"
  elif [ "$keep" -eq 0 ]; then
    rm -rf "$dir"
  fi
done
current=""
elapsed=$(( $(date +%s) - start ))

echo "soak: $pairs pairs from seed $seed in ${elapsed} s; $failed failed (run folder: $run)"
echo "$((pairs - failed)) passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "soak: failed pairs kept in $run/failed" >&2
  exit 1
fi
if [ "$keep" -eq 0 ]; then rm -rf "$run"; fi
exit 0
