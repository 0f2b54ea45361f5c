# Sourced by scenarios.sh and scaling.sh (after host.sh): one shape of run
# measured against the floor program. Needs `build` (the build folder with navsplice,
# make_tracks and floor), `runs`, `warmup` and `scratch` set by the caller.
#
#   measureAgainstFloor SCRIPT_NAME DIR LABEL MAKE_TRACKS_OPTION...
#
# Writes the pair with make_tracks and the control input "0 0 T 0.5 100."
# into DIR; one checked run of navsplice (status 0, empty standard error:
# the script fails otherwise); then one hyperfine invocation of navsplice and
# of the floor program (reading both inputs, writing two files of the output
# sizes), and navsplice's peak resident set and minor page faults (medians
# of MEMORY_RUNS runs, see host.sh) beside the floor's. Sets floorMedian and
# navspliceMedian (seconds), peakKiB, minorFaults, floorFaults and
# egiRecords.
measureAgainstFloor() {
  local script=$1 dir=$2 label=$3
  shift 3
  mkdir -p "$dir"
  (cd "$dir" && "$build/make_tracks" "$@" --oxts oxts.txt --egi egi.txt > /dev/null 2> tracks.txt &&
    printf 'egi.txt\r\noxts.txt\r\n0 0 T 0.5 100.\r\n' > control.txt) ||
    { cat "$dir/tracks.txt" >&2; exit 1; }
  egiRecords=$(wc -l < "$dir/egi.txt")
  local status=0
  (cd "$dir" && "$build/navsplice" < control.txt > report.txt 2> stderr.txt) || status=$?
  if [ "$status" -ne 0 ] || [ -s "$dir/stderr.txt" ]; then
    echo "$script: navsplice failed on $label (status $status)" >&2
    cat "$dir/stderr.txt" >&2
    exit 1
  fi
  local coo dif
  coo=$(stat -c %s "$dir/navsplice.coo")
  dif=$(stat -c %s "$dir/navsplice.dif")
  echo "== $label: $(sed 's/^make_tracks: //' "$dir/tracks.txt")"
  (cd "$dir" && hyperfine --warmup "$warmup" --runs "$runs" --export-csv "$dir/times.csv" \
    -n navsplice "'$build/navsplice' < control.txt > /dev/null" \
    -n floor "'$build/floor' oxts.txt egi.txt floor.coo $coo floor.dif $dif > /dev/null" \
    > /dev/null)
  navspliceMedian=$(awk -F, '$1 == "navsplice" {print $4}' "$dir/times.csv")
  floorMedian=$(awk -F, '$1 == "floor" {print $4}' "$dir/times.csv")
  local memory
  memory=$(memoryOf "$dir" control.txt "$build/navsplice")
  peakKiB=${memory% *}
  minorFaults=${memory#* }
  memory=$(memoryOf "$dir" /dev/null "$build/floor" oxts.txt egi.txt floor.coo "$coo" floor.dif "$dif")
  floorFaults=${memory#* }
}
