"""Speed of the Python module against the C++ library, and of campaigns on
one and on two local workers.

    /usr/bin/python3 bench/python/bench_module.py BUILD [--runs N] [--pairs N]
                                                    [--rounds N] [--only splice|campaign]

BUILD is a Release build folder with make_tracks (NAVSPLICE_BENCHMARKS=ON),
library_run and the module (BUILD/python). Figures:

1. splice: the full scenario (make_tracks --scenario full). A child python3
   reads it with navsplice.read_track and times, alternating, RUNS calls of
   navsplice.splice on those arrays (time.perf_counter) and RUNS calls of
   the library's splice() on the same arrays in the same process (through
   a benchmark hook of the extension, timed in C++), and RUNS calls of the
   merge alone (the library's splice with hooks that keep no table: the
   floor under any caller, so module / merge alone is the module's own
   work: its tables); library_run times the
   library's splice() RUNS times in a C++ process on the same files, read
   by the same reader. Every timing includes the release of the result.
   Three rounds; each figure is the median of the rounds' medians, and the
   fastest call, with the page faults of a call in the python3 process.
   Target: the module at most 1.2x the library.
   With glibc's default settings most of a merge's time goes to the
   kernel's filling of fresh pages (the result's vectors, freed and taken
   again on every call), and how many pages a call gets fresh depends on
   the state of glibc's heap in the process; a python3 process gets more.
   So the comparison is made twice: with the defaults, and with
   MALLOC_TOP_PAD_ at 256 MiB (the heap keeps what it grows by), the same
   settings for both sides.
2. campaign: PAIRS small pairs (make_tracks --scenario small, seeds 1..PAIRS)
   through navsplice.batch.splice_pairs with jobs=1 (in this process), 2
   and 4, alternating, ROUNDS times each, outputs written into empty
   folders (emptied between runs, untimed), as a campaign's first run
   writes them. Also a pool of one local worker, started as splice_pairs
   starts its workers, for two workers against one set up alike. Target:
   jobs=2 gives at least 1.6x the throughput of jobs=1 (medians).
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import resource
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
    module, library, bare = [], [], []
    faults = {"module": 0, "library": 0, "bare": 0}
    for _ in range(runs):
        before = minor_faults()
        start = time.perf_counter()
        result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)
        del result
        module.append(time.perf_counter() - start)
        faults["module"] += minor_faults() - before
        before = minor_faults()
        library += _navsplice._library_seconds(oxts, egi, 0.5, 100.0, 1)
        faults["library"] += minor_faults() - before
        before = minor_faults()
        bare += _navsplice._library_seconds(oxts, egi, 0.5, 100.0, 1, keep=False)
        faults["bare"] += minor_faults() - before
    print(statistics.median(module), min(module), statistics.median(library), min(library),
          statistics.median(bare), min(bare), *(faults[k] / runs for k in faults))


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


SETTINGS = {
    "glibc defaults": {},
    "MALLOC_TOP_PAD_=256MiB": {"MALLOC_TOP_PAD_": str(256 << 20)},
}


def bench_splice(build, work, runs):
    oxts, egi = make_pair(build, os.path.join(work, "full"), "--scenario", "full")
    print(f"splice, full scenario (make_tracks --scenario full), {runs} calls a round, 3 rounds:")
    for label, settings in SETTINGS.items():
        env = dict(os.environ, **settings)
        figures = {"module": [], "library, same process": [], "merge alone, same process": [],
                   "library_run": []}
        faults = {"module": [], "library, same process": [], "merge alone, same process": []}
        for _ in range(3):
            out = subprocess.run([sys.executable, __file__, "--time-module", build, oxts, egi,
                                  str(runs)], check=True, capture_output=True, text=True, env=env)
            values = [float(v) for v in out.stdout.split()]
            figures["module"].append(values[0:2])
            figures["library, same process"].append(values[2:4])
            figures["merge alone, same process"].append(values[4:6])
            for key, count in zip(faults, values[6:]):
                faults[key].append(count)
            out = subprocess.run([os.path.join(build, "library_run"), oxts, egi, "0.5", "100", "4",
                                  os.path.join(work, "library"), str(runs)],
                                 check=True, capture_output=True, text=True, env=env)
            words = out.stdout.split()
            figures["library_run"].append([float(words[1]), float(words[3])])
        print(f"  {label} (median of the rounds' medians / fastest call, ms):")
        medians = {k: statistics.median(r[0] for r in v) for k, v in figures.items()}
        fastest = {k: min(r[1] for r in v) for k, v in figures.items()}
        for key in figures:
            pages = (f"  {statistics.median(faults[key]):8.0f} page faults a call"
                     if key in faults else "")
            print(f"    {key:24s} {medians[key] * 1e3:8.1f} / {fastest[key] * 1e3:8.1f}{pages}")
        for key in ("library, same process", "library_run"):
            ratio = medians["module"] / medians[key]
            print(f"    module / {key}: {ratio:.3f} (fastest {fastest['module'] / fastest[key]:.3f})"
                  f" {'within target' if ratio <= 1.2 else 'OVER TARGET'} (at most 1.2)")
        key = "merge alone, same process"
        print(f"    module / {key} (the module's own work): {medians['module'] / medians[key]:.3f}"
              f" (fastest {fastest['module'] / fastest[key]:.3f})")


def one_worker_pool(batch, tasks):
    """The pairs on a pool of one local worker, started as splice_pairs
    starts its workers."""
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=batch._worker_context(),
                                                initializer=batch._start_worker) as pool:
        return list(pool.map(batch.run_pair, tasks))


def bench_campaign(batch, build, work, pairs_count, rounds):
    pairs = []
    for seed in range(1, pairs_count + 1):
        folder = os.path.join(work, "pairs", str(seed))
        oxts, egi = make_pair(build, folder, "--scenario", "small", "--seed", str(seed))
        pairs.append((oxts, egi, os.path.join(folder, "out")))
    parameters = dict(gap_threshold=0.5, time_constant=100.0)
    tasks = batch._tasks(pairs, dict(parameters, height_column=4, formats=("coo",),
                                     name="navsplice"))
    runs = {"jobs=1": lambda: batch.splice_pairs(pairs, jobs=1, **parameters),
            "jobs=2": lambda: batch.splice_pairs(pairs, jobs=2, **parameters),
            "jobs=4": lambda: batch.splice_pairs(pairs, jobs=4, **parameters),
            "a pool of one worker": lambda: one_worker_pool(batch, tasks)}
    seconds = {label: [] for label in runs}
    for _ in range(rounds):
        for label, run in runs.items():
            for _, _, output in pairs:
                shutil.rmtree(output, ignore_errors=True)
            start = time.perf_counter()
            summaries = run()
            seconds[label].append(time.perf_counter() - start)
            assert all(s.ok for s in summaries), [s.error for s in summaries if not s.ok]
    print(f"campaign of {pairs_count} small pairs, {rounds} rounds, alternating (median, and "
          "each run in ms):")
    median = {label: statistics.median(v) for label, v in seconds.items()}
    for label, values in seconds.items():
        print(f"  {label:22s} {median[label] * 1e3:7.0f} ms  {pairs_count / median[label]:6.1f} "
              f"pairs/s  {[round(v * 1e3) for v in values]}")
    ratio = median["jobs=1"] / median["jobs=2"]
    print(f"  jobs=2 / jobs=1: {ratio:.2f}x (target at least 1.6): "
          f"{'within target' if ratio >= 1.6 else 'UNDER TARGET'}")
    print(f"  jobs=2 / a pool of one worker: {median['a pool of one worker'] / median['jobs=2']:.2f}x;"
          f" jobs=4 / jobs=1: {median['jobs=1'] / median['jobs=4']:.2f}x")


def host():
    """The processor, the count of processors and the transparent huge page mode."""
    model = "unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as mode:
            huge_pages = mode.read().split("[")[1].split("]")[0]
    except (OSError, IndexError):
        huge_pages = "unknown"
    return f"{model}, {os.cpu_count()} processors, transparent huge pages {huge_pages}"


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--time-module":
        time_module(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--pairs", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--only", choices=("splice", "campaign"))
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    sys.path.insert(0, os.path.join(build, "python"))
    from navsplice import batch

    print(f"host: {host()}")
    with open("/proc/loadavg") as load:
        print(f"load average before: {' '.join(load.read().split()[:3])}")
    work = tempfile.mkdtemp(prefix="navsplice-bench-python.")
    try:
        if arguments.only != "campaign":
            bench_splice(build, work, arguments.runs)
        if arguments.only != "splice":
            bench_campaign(batch, build, work, arguments.pairs, arguments.rounds)
    finally:
        shutil.rmtree(work)
    with open("/proc/loadavg") as load:
        print(f"load average after: {' '.join(load.read().split()[:3])}")


if __name__ == "__main__":
    main()
