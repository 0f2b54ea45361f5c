#!/usr/bin/env bash
# Runs the micro-benchmarks, then the whole-run comparison when its tools exist.
set -euo pipefail
build=${1:-build-bench}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$build/micro_benchmarks" ]; then "$build/micro_benchmarks"; fi
if [ -x "$root/bench/whole-run.sh" ]; then "$root/bench/whole-run.sh" "$build"; fi
