#!/usr/bin/env bash
# Installs a navsplice build into a temporary prefix, builds examples/library
# against that prefix alone, and checks that splice_example writes exactly the
# bytes of the navsplice.coo the installed program writes for
# examples/control.txt. Then the rest of the installation: the program's
# --version, the manual pages, and the installed navsplice-plot drawing the
# example run from outside the source tree.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR GENERATOR CXX VERSION [CONFIG]
set -euo pipefail
cmake=$1 build=$2 source=$3 generator=$4 cxx=$5 version=$6 config=${7:-}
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

# The installed program names the project's version.
[ "$("$prefix/bin/navsplice" --version)" = "navsplice $version" ] ||
  fail "navsplice --version does not say navsplice $version"

# The manual pages: installed in section 1 (compressed or not), rendered by
# man without a message, free of groff warnings, of this version.
for page in navsplice navsplice-plot; do
  file=$prefix/share/man/man1/$page.1.gz
  [ -f "$file" ] || file=$prefix/share/man/man1/$page.1
  [ -f "$file" ] || fail "no manual page $page.1 in $prefix/share/man/man1"
  MANPAGER=cat PAGER=cat MANWIDTH=80 man -l "$file" >"$work/$page.txt" 2>"$work/$page.err" ||
    fail "man -l $file failed: $(cat "$work/$page.err")"
  [ ! -s "$work/$page.err" ] || fail "man -l $file: $(cat "$work/$page.err")"
  grep -q "^NAME" "$work/$page.txt" || fail "man -l $file shows no NAME section"
  grep -q "navsplice $version" "$work/$page.txt" || fail "$page.1 does not name version $version"
  if command -v groff >/dev/null; then
    gzip -dcf "$file" | groff -man -Tutf8 -ww -z 2>"$work/$page.err" || fail "groff failed on $file"
    [ ! -s "$work/$page.err" ] || fail "groff warns on $file: $(cat "$work/$page.err")"
  fi
done

# The SYNOPSIS of navsplice(1) gives the whole command line: every option
# that --help lists.
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' "$work/navsplice.txt" |
  sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g' | tr -s ' \n' '  ')
options=$("$prefix/bin/navsplice" --help | grep -oE '^  (-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+')
[ -n "$options" ] || fail "navsplice --help lists no option"
for option in $options; do
  case "$synopsis " in
    *"$option"[!a-z-]*) ;;
    *) fail "the SYNOPSIS of navsplice.1 lacks $option" ;;
  esac
done

# The installed navsplice-plot finds its Python package, and the module
# navsplice for its metres, in the prefix alone: run from the example run's
# folder, outside the source tree, with no PYTHONPATH and a PATH without
# tools/. Without the module installed it says so and draws nothing. An
# instrumented module needs the sanitizer runtimes loaded first
# (NAVSPLICE_PLOT_PRELOAD, set by a sanitizer build).
rm -f "$work/run/figure.png"
plot_status=0
(cd "$work/run" && env -u PYTHONPATH PATH=/usr/bin:/bin HOME="$work" MPLCONFIGDIR="$work/mpl" \
   ${NAVSPLICE_PLOT_PRELOAD:+LD_PRELOAD="$NAVSPLICE_PLOT_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
   "$prefix/bin/navsplice-plot" --oxts oxts.txt -o figure.png 2>"$work/plot.err") || plot_status=$?
if [ -d "$prefix/lib/python3/dist-packages/navsplice" ]; then
  [ "$plot_status" = 0 ] ||
    fail "the installed navsplice-plot failed on the example run: $(cat "$work/plot.err")"
  [ "$(head -c 8 "$work/run/figure.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the installed navsplice-plot wrote no PNG"
else
  [ "$plot_status" = 2 ] && grep -q "module navsplice is needed" "$work/plot.err" ||
    fail "without the module, navsplice-plot did not refuse: status $plot_status"
  [ ! -e "$work/run/figure.png" ] || fail "without the module, navsplice-plot wrote a figure"
fi
[ -z "$(find "$prefix" -name __pycache__)" ] || fail "navsplice-plot wrote byte code into $prefix"
echo "install test: navsplice $version, man pages and navsplice-plot installed and working"
