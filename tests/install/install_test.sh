#!/usr/bin/env bash
# Installs a navsplice build into a temporary prefix, builds examples/library
# against that prefix alone, and checks that splice_example writes exactly the
# bytes of the navsplice.coo the installed program writes for
# examples/control.txt.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR GENERATOR CXX [CONFIG]
set -euo pipefail
cmake=$1 build=$2 source=$3 generator=$4 cxx=$5 config=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/navsplice-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
config_args=()
[ -n "$config" ] && config_args=(--config "$config")

fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" "${config_args[@]}"

# The headers installed are the public ones, and only those.
diff <(cd "$source/include" && find . -type f -name '*.hpp' | sort) \
     <(cd "$prefix/include" && find . -type f | sort) ||
  fail "the installed headers differ from include/"
[ -x "$prefix/bin/navsplice" ] || fail "no program in $prefix/bin"

# The consumer is built with the project's warnings as errors, so that the
# public headers are checked to compile cleanly outside the project too.
"$cmake" -S "$source/examples/library" -B "$work/example" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" ${config:+-DCMAKE_BUILD_TYPE="$config"} \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wconversion -Wshadow -Werror"
"$cmake" --build "$work/example" -j 2 "${config_args[@]}"
grep -q "^navsplice_DIR:PATH=$prefix/" "$work/example/CMakeCache.txt" ||
  fail "the example did not find the package in $prefix"
example=$work/example/splice_example
[ -x "$example" ] || example=$work/example/$config/splice_example

mkdir "$work/run"
cp "$source"/examples/*.txt "$work/run/"
(cd "$work/run" && TMP="$work/run" "$prefix/bin/navsplice" <control.txt >report.txt) ||
  fail "the installed program failed on examples/control.txt"
[ -s "$work/run/navsplice.coo" ] || fail "the program wrote no navsplice.coo"
"$example" "$source/examples/oxts.txt" "$source/examples/egi.txt" >"$work/example.coo" ||
  fail "splice_example failed"
cmp "$work/run/navsplice.coo" "$work/example.coo" ||
  fail "splice_example's rows differ from the program's navsplice.coo"
echo "install test: $(wc -c <"$work/example.coo") bytes alike"
