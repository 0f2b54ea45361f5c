"""Speed of the Python module against the C++ library, and of campaigns on
one and on two local workers.

    /usr/bin/python3 bench/python/bench_module.py BUILD [--runs N] [--pairs N]

BUILD is a Release build folder with make_tracks (NAVSPLICE_BENCHMARKS=ON),
library_run and the module (BUILD/python). Figures:

1. splice: the full scenario (make_tracks --scenario full) read once with
   navsplice.read_track; navsplice.splice timed RUNS times on those arrays
   (time.perf_counter), library_run timing the library's splice() RUNS times
   on the same files (read by the same reader). Target: the module's median
   at most 1.2x the library's.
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
                   check=True, stdout=subprocess.DEVNULL)
    return oxts, egi


def bench_splice(navsplice, build, work, runs):
    oxts_path, egi_path = make_pair(build, os.path.join(work, "full"), "--scenario", "full")
    oxts = navsplice.read_track(oxts_path, "oxts")
    egi = navsplice.read_track(egi_path, "egi")
    parameters = dict(gap_threshold=0.5, time_constant=100.0, height_column=4)
    navsplice.splice(oxts, egi, **parameters)  # warm-up
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        navsplice.splice(oxts, egi, **parameters)
        seconds.append(time.perf_counter() - start)
    library = subprocess.run([os.path.join(build, "library_run"), oxts_path, egi_path, "0.5",
                              "100", "4", os.path.join(work, "library"), str(runs)],
                             check=True, capture_output=True, text=True).stdout.split()
    module_median, library_median = statistics.median(seconds), float(library[1])
    print(f"splice, full scenario ({len(oxts)} OXTS, {len(egi)} EGI records), {runs} runs:")
    print(f"  module  median {module_median * 1e3:8.2f} ms  min {min(seconds) * 1e3:8.2f} ms")
    print(f"  library median {library_median * 1e3:8.2f} ms  min {float(library[3]) * 1e3:8.2f} ms")
    ratio = module_median / library_median
    print(f"  ratio {ratio:.3f} (target at most 1.2): "
          f"{'within target' if ratio <= 1.2 else 'OVER TARGET'}")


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
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--pairs", type=int, default=100)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import navsplice
    from navsplice import batch

    work = tempfile.mkdtemp(prefix="navsplice-bench-python.")
    try:
        bench_splice(navsplice, build, work, arguments.runs)
        bench_campaign(batch, build, work, arguments.pairs)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
