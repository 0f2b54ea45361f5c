"""Speed of the Python module against the C++ library, and of campaigns on
one and on two local workers.

    /usr/bin/python3 bench/python/bench_module.py BUILD [--runs N] [--pairs N]

BUILD is a Release build folder with make_tracks (NAVSPLICE_BENCHMARKS=ON),
library_run and the module (BUILD/python). Figures:

1. splice: the full scenario (make_tracks --scenario full). A child python3
   reads it with navsplice.read_track and times navsplice.splice RUNS times
   on those arrays (time.perf_counter, the release of each result
   included); library_run times the library's splice() RUNS times on the
   same files, read by the same reader (the release of each result
   included). Three rounds, alternating, each figure the median of its
   rounds' medians. Target: the module at most 1.2x the library.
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
    """In this process (a child of the benchmark): median and minimum
    seconds of navsplice.splice on the arrays of two track files."""
    sys.path.insert(0, os.path.join(build, "python"))
    import navsplice

    oxts = navsplice.read_track(oxts_path, "oxts")
    egi = navsplice.read_track(egi_path, "egi")
    navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)  # warm-up
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)
        del result
        seconds.append(time.perf_counter() - start)
    print(statistics.median(seconds), min(seconds))


SETTINGS = {
    "glibc defaults": {},
    "MALLOC_TOP_PAD_=256MiB": {"MALLOC_TOP_PAD_": str(256 << 20)},
}


def bench_splice(build, work, runs):
    oxts, egi = make_pair(build, os.path.join(work, "full"), "--scenario", "full")
    print(f"splice, full scenario (make_tracks --scenario full), {runs} runs a round, 3 rounds:")
    for label, settings in SETTINGS.items():
        env = dict(os.environ, **settings)
        module, library = [], []
        for _ in range(3):
            out = subprocess.run([sys.executable, __file__, "--time-module", build, oxts, egi,
                                  str(runs)], check=True, capture_output=True, text=True, env=env)
            module.append(float(out.stdout.split()[0]))
            out = subprocess.run([os.path.join(build, "library_run"), oxts, egi, "0.5", "100", "4",
                                  os.path.join(work, "library"), str(runs)],
                                 check=True, capture_output=True, text=True, env=env)
            library.append(float(out.stdout.split()[1]))
        m, c = statistics.median(module), statistics.median(library)
        ratio = m / c
        print(f"  {label}: module {m * 1e3:7.1f} ms, library {c * 1e3:7.1f} ms, ratio {ratio:.3f} "
              f"({'within target' if ratio <= 1.2 else 'OVER TARGET'}: at most 1.2)")
        print(f"    rounds: module {', '.join(f'{x * 1e3:.1f}' for x in module)} ms; "
              f"library {', '.join(f'{x * 1e3:.1f}' for x in library)} ms")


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
