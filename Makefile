# Thin wrapper over CMake. `make run` shows the program on its bundled
# example; `make test` builds and runs every test.
JOBS ?= 2
BUILD := build
SANITIZE_BUILD := build-sanitize
BENCH_BUILD := build-bench
CMAKE_FLAGS ?=
# make run keeps the outputs of the example run and its figure here.
RUN_DIR := $(BUILD)/example-run
# What tools/setup.sh installs follows the goals: the compiler and CMake for
# building, numpy and matplotlib too for make run (the figure), the test
# libraries and tools too for make test.
SETUP_MODE := $(if $(filter test test-sanitize,$(MAKECMDGOALS)),--test,$(if $(filter run,$(MAKECMDGOALS)),--run))

.PHONY: all setup test test-sanitize bench bench-build bench-scaling bench-python run clean

all: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target navsplice navsplice_library navsplice_man

setup:
	@tools/setup.sh $(SETUP_MODE)

test: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DNAVSPLICE_TESTS=ON -DNAVSPLICE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAVSPLICE_TESTS=ON -DNAVSPLICE_WERROR=ON -DNAVSPLICE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@tools/setup.sh --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DNAVSPLICE_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run.sh $(BENCH_BUILD)

# make bench-build: only builds the benchmarks and their tools (warnings are
# errors), so that CI notices when they no longer compile.
bench-build:
	@tools/setup.sh --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DNAVSPLICE_BENCHMARKS=ON -DNAVSPLICE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)

# make bench-scaling [RUNS=15] [SIZES=...] [SHAPES=...]: bench/scaling.sh, the
# time and memory of navsplice against the size of the run.
bench-scaling:
	@tools/setup.sh --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DNAVSPLICE_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/scaling.sh $(BENCH_BUILD)

# make bench-python: the Python module against the C++ library, and campaigns
# on one and two workers (bench/python/bench_module.py).
bench-python:
	@tools/setup.sh --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DNAVSPLICE_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target make_tracks library_run navsplice_python
	/usr/bin/python3 bench/python/bench_module.py $(BENCH_BUILD)

# The figure's metres come from the Python module, so make run builds it too.
run: all
	cmake --build $(BUILD) -j $(JOBS) --target navsplice_python
	tools/run-example.sh $(BUILD)/navsplice $(RUN_DIR)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) build-fuzz build-fuzz-san build-fuzz-replay build-fuzz-replay-san

# make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS=...]: the libFuzzer targets (clang).
include fuzz/fuzz.mk
