#!/usr/bin/env bash
# Installs what a task needs, from Debian's packages, when it is missing.
# Safe to run again.
#   tools/setup.sh          building (make): compiler, CMake, make, OpenSSL,
#                           GeographicLib
#   tools/setup.sh --run    building, and what navsplice-plot needs (make
#                           run): the Python module's build (python3-dev,
#                           pybind11), numpy and matplotlib for Debian's python3
#   tools/setup.sh --python building and using the Python module navsplice:
#                           also python3-dev and pybind11 (building), numpy,
#                           pandas, gpxpy and Dask distributed (using)
#   tools/setup.sh --test   running the tests (make test): the above, and
#                           GoogleTest, man-db and groff for the manual pages,
#                           dpkg-dev for the dependencies of the Debian
#                           package, pytest for the module's tests,
#                           GDAL's tools to read the output formats back
#   tools/setup.sh --bench  the benchmarks: also Google Benchmark, hyperfine, time
#   tools/setup.sh --fuzz   the libFuzzer targets: also clang and its runtimes
set -euo pipefail
build=(g++ cmake make libssl-dev libgeographiclib-dev)
plot=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-matplotlib)
python=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-gpxpy
        python3-distributed)
tests=(libgtest-dev libgmock-dev groff-base man-db dpkg-dev gdal-bin python3-pytest "${python[@]}")
case "${1:-}" in
  "") packages=("${build[@]}") ;;
  --run) packages=("${build[@]}" "${plot[@]}") ;;
  --python) packages=("${build[@]}" "${python[@]}") ;;
  --test) packages=("${build[@]}" "${plot[@]}" "${tests[@]}") ;;
  --bench) packages=("${build[@]}" "${plot[@]}" "${tests[@]}" libbenchmark-dev hyperfine time) ;;
  --fuzz) packages=("${build[@]}" "${plot[@]}" "${tests[@]}" libbenchmark-dev clang libclang-rt-dev) ;;
  *) echo "usage: tools/setup.sh [--run|--python|--test|--bench|--fuzz]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
