#!/usr/bin/env bash
# Runs fuzz targets one after another, each for a given time, single
# process. New inputs go to fuzz/corpus-work/<target> (not committed), crash
# inputs to <build>/artifacts/<target>/, the log to <build>/logs/<target>.log.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# whole_run_fuzzer runs the program named by NAVSPLICE_BINARY (set it to a
# build with the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(free_format_fuzzer render_fuzzer whole_run_fuzzer splice_fuzzer chunked_reader_fuzzer)

max_len_of() {
  case "$1" in
    free_format_fuzzer) echo 8192 ;;
    render_fuzzer) echo 512 ;;
    whole_run_fuzzer) echo 16384 ;;
    splice_fuzzer) echo 4096 ;;
    chunked_reader_fuzzer) echo 4096 ;;
    *) echo 4096 ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  work=fuzz/corpus-work/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$work" "$artifacts" "$build/logs" "fuzz/regressions/$target"
  log=$build/logs/$target.log
  echo "fuzz: $target for ${seconds}s (log $log)"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -workers=1 -timeout=60 \
      -max_len="$(max_len_of "$target")" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
      "fuzz/regressions/$target" >"$log" 2>&1; then
    echo "fuzz: $target FAILED, see $log and $artifacts" >&2
    status=1
  fi
  grep -E "^#[0-9]+.*(DONE|pulse|NEW|REDUCE)" "$log" | tail -n 1 || true
done
exit $status
