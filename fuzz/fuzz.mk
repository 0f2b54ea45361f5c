# Fuzzing with libFuzzer (clang). Included by the top-level Makefile.
#
#   make fuzz                      every target for FUZZ_SECONDS seconds each
#   make fuzz FUZZ_SECONDS=600 FUZZ_TARGETS=render_fuzzer
#
# The targets are built in build-fuzz; whole_run_fuzzer runs the program
# built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz-san. New inputs collect in fuzz/corpus-work/ (not committed),
# crashes in build-fuzz/artifacts/, logs in build-fuzz/logs/.
JOBS ?= 2
FUZZ_BUILD := build-fuzz
FUZZ_SAN_BUILD := build-fuzz-san
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= free_format_fuzzer render_fuzzer whole_run_fuzzer splice_fuzzer chunked_reader_fuzzer

.PHONY: fuzz fuzz-build

fuzz-build:
	@tools/setup.sh --fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAVSPLICE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	CXX=clang++ cmake -S . -B $(FUZZ_SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAVSPLICE_SANITIZE=ON
	cmake --build $(FUZZ_SAN_BUILD) -j $(JOBS) --target navsplice

fuzz: fuzz-build
	NAVSPLICE_BINARY=$(CURDIR)/$(FUZZ_SAN_BUILD)/navsplice fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
