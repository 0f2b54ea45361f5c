"""Speed of the Python module against the C++ library, and of campaigns on
one and on two local workers.

    /usr/bin/python3 bench/python/bench_module.py BUILD [--runs N] [--pairs N]

BUILD is a Release build folder with make_tracks (NAVSPLICE_BENCHMARKS=ON),
library_run and the module (BUILD/python). Figures:

1. splice: the full scenario (make_tracks --scenario full). A child python3
   reads it with navsplice.read_track and times, alternating, RUNS calls of
   navsplice.splice on those arrays (time.perf_counter) and RUNS calls of
   the library's splice() on the same arrays in the same process (through
   a benchmark hook of the extension, timed in C++); library_run times the
   library's splice() RUNS times in a C++ process on the same files, read
   by the same reader. Every timing includes the release of the result.
   Three rounds; each figure is the median of the rounds' medians, and the
   fastest call. Target: the module at most 1.2x the library.
   With glibc's default settings most of a merge's time goes to the
   kernel's filling of fresh pages (the result's vectors, freed and taken
   again on every call), and how many pages a call gets fresh depends on
   the state of glibc's heap in the process; a python3 process gets more.
   So the comparison is made twice: with the defaults, and with
   MALLOC_TOP_PAD_ at 256 MiB (the heap keeps what it grows by), the same
   settings for both sides.
2. campaign: PAIRS small pairs (make_tracks --scenario small, seeds 1..PAIRS)
   through navsplice.batch.splice_pairs with jobs=1 and jobs=2, each three
   times, outputs written. Target: two workers give at least 1.6x the
   throughput of one (medians).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_pair(build, folder, *options):
    os.makedirs(folder, exist_ok=True)
    oxts, egi = os.path.join(folder, "oxts.txt"), os.path.join(folder, "egi.txt")
    subprocess.run([os.path.join(build, "make_tracks"), *options, "--oxts", oxts, "--egi", egi],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return oxts, egi


def time_module(build, oxts_path, egi_path, runs):
    """In this process (a child of the benchmark): seconds of navsplice.splice
    on the arrays of two track files, and of the library's splice() on the
    same arrays in the same process, alternating. Prints the median and the
    minimum of each."""
    sys.path.insert(0, os.path.join(build, "python"))
    import navsplice
    from navsplice import _navsplice

    oxts = navsplice.read_track(oxts_path, "oxts")
    egi = navsplice.read_track(egi_path, "egi")
    navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)  # warm-up
    module, library = [], []
    for _ in range(runs):
        start = time.perf_counter()
        result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)
        del result
        module.append(time.perf_counter() - start)
        library += _navsplice._library_seconds(oxts, egi, 0.5, 100.0, 1)
    print(statistics.median(module), min(module), statistics.median(library), min(library))


SETTINGS = {
    "glibc defaults": {},
    "MALLOC_TOP_PAD_=256MiB": {"MALLOC_TOP_PAD_": str(256 << 20)},
}


def bench_splice(build, work, runs):
    oxts, egi = make_pair(build, os.path.join(work, "full"), "--scenario", "full")
    print(f"splice, full scenario (make_tracks --scenario full), {runs} calls a round, 3 rounds:")
    for label, settings in SETTINGS.items():
        env = dict(os.environ, **settings)
        figures = {"module": [], "library, same process": [], "library_run": []}
        for _ in range(3):
            out = subprocess.run([sys.executable, __file__, "--time-module", build, oxts, egi,
                                  str(runs)], check=True, capture_output=True, text=True, env=env)
            values = [float(v) for v in out.stdout.split()]
            figures["module"].append(values[0:2])
            figures["library, same process"].append(values[2:4])
            out = subprocess.run([os.path.join(build, "library_run"), oxts, egi, "0.5", "100", "4",
                                  os.path.join(work, "library"), str(runs)],
                                 check=True, capture_output=True, text=True, env=env)
            words = out.stdout.split()
            figures["library_run"].append([float(words[1]), float(words[3])])
        print(f"  {label} (median of the rounds' medians / fastest call, ms):")
        medians = {k: statistics.median(r[0] for r in v) for k, v in figures.items()}
        fastest = {k: min(r[1] for r in v) for k, v in figures.items()}
        for key in figures:
            print(f"    {key:24s} {medians[key] * 1e3:8.1f} / {fastest[key] * 1e3:8.1f}")
        for key in ("library, same process", "library_run"):
            ratio = medians["module"] / medians[key]
            print(f"    module / {key}: {ratio:.3f} (fastest {fastest['module'] / fastest[key]:.3f})"
                  f" {'within target' if ratio <= 1.2 else 'OVER TARGET'} (at most 1.2)")


def bench_campaign(batch, build, work, pairs_count):
    pairs = []
    for seed in range(1, pairs_count + 1):
        folder = os.path.join(work, "pairs", str(seed))
        oxts, egi = make_pair(build, folder, "--scenario", "small", "--seed", str(seed))
        pairs.append((oxts, egi, os.path.join(folder, "out")))
    throughput = {}
    for jobs in (1, 2):
        seconds = []
        for _ in range(3):
            start = time.perf_counter()
            summaries = batch.splice_pairs(pairs, gap_threshold=0.5, time_constant=100.0,
                                           jobs=jobs)
            seconds.append(time.perf_counter() - start)
            assert all(s.ok for s in summaries), [s.error for s in summaries if not s.ok]
        throughput[jobs] = pairs_count / statistics.median(seconds)
        print(f"campaign of {pairs_count} small pairs, jobs={jobs}: median "
              f"{statistics.median(seconds):.3f} s, {throughput[jobs]:.1f} pairs/s")
    ratio = throughput[2] / throughput[1]
    print(f"  two workers / one: {ratio:.2f}x (target at least 1.6): "
          f"{'within target' if ratio >= 1.6 else 'UNDER TARGET'}")


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--time-module":
        time_module(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--pairs", type=int, default=100)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    sys.path.insert(0, os.path.join(build, "python"))
    from navsplice import batch

    with open("/proc/loadavg") as load:
        print(f"load average before: {' '.join(load.read().split()[:3])}")
    work = tempfile.mkdtemp(prefix="navsplice-bench-python.")
    try:
        bench_splice(build, work, arguments.runs)
        bench_campaign(batch, build, work, arguments.pairs)
    finally:
        shutil.rmtree(work)
    with open("/proc/loadavg") as load:
        print(f"load average after: {' '.join(load.read().split()[:3])}")


if __name__ == "__main__":
    main()
