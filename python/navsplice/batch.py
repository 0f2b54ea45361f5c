"""Campaigns: many (OXTS, EGI, output folder) pairs spliced independently.

``splice_pairs`` runs every pair on the local cores (a pool of processes)
or, given a ``distributed.Client``, on the workers of a Dask cluster, as
many machines as it has. Every pair gets a ``PairSummary``; a pair that
fails is reported with its error text and never stops the others.

Each pair's files are read as the navsplice program's command-line form
reads them: strictly unless ``strict=False`` (``--lenient``), so that a
wrong input (files swapped, a NaN, a partial record, EGI times running
backwards) fails its pair with the file and line instead of ending as
"ok" with a merge of garbage.

``navsplice-batch MANIFEST.csv [--jobs N] [--scheduler ADDRESS] [--lenient]``
is the command-line form (``main``).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import contextlib
import csv
import dataclasses
import multiprocessing
import os
import sys
import threading
import traceback

__all__ = ["PairSummary", "splice_pairs", "main"]

_PARAMETERS = ("gap_threshold", "time_constant", "height_column")


@dataclasses.dataclass
class PairSummary:
    """What became of one pair.

    ``status`` is "ok" or "failed"; ``exit_status`` the status the
    navsplice program ends with for the same pair (0 ok, 1 a stop such as a
    time inversion, 2 a bad parameter, 3 a track file that fails the strict
    reading, 4, 8 or 12 a file that cannot be read or written), None where
    the program has none (a worker lost). For a good pair:
    ``egi_records_written``, ``draped_samples``, ``gap_count`` (gaps
    filled), ``gap_seconds`` (their length in all), ``gap_percentage`` and
    ``written`` (the paths of its outputs). For a failed pair:
    ``error_type`` (e.g. "TrackProblemError") and ``error`` (its text, with
    the file and line where the reading knows them).
    """

    oxts: str
    egi: str
    output: str
    status: str
    egi_records_written: int | None = None
    draped_samples: int | None = None
    gap_count: int | None = None
    gap_seconds: float | None = None
    gap_percentage: float | None = None
    written: list = dataclasses.field(default_factory=list)
    error_type: str = ""
    error: str = ""
    exit_status: int | None = None

    @property
    def ok(self) -> bool:
        return self.status == "ok"


def run_pair(task: dict) -> PairSummary:
    """Splice one pair and write its outputs; never raises for the pair's
    own failures (they are in the summary). ``task`` holds oxts, egi,
    output, gap_threshold, time_constant, height_column, formats, name,
    max_records and strict (default True: the files read as the program's
    command-line form reads them by default; False: as its --lenient)."""
    import navsplice

    summary = PairSummary(str(task["oxts"]), str(task["egi"]), str(task["output"]), "failed")
    try:
        for parameter in ("gap_threshold", "time_constant"):
            if task.get(parameter) is None:
                raise ValueError(f"no {parameter} for this pair")
        result = navsplice._splice_files(
            task["oxts"], task["egi"], gap_threshold=task["gap_threshold"],
            time_constant=task["time_constant"], height_column=task.get("height_column", 4),
            max_records=task.get("max_records", navsplice.DESIGNED_MAX_RECORDS),
            strict=task.get("strict", True))
        summary.written = result.write(task["output"], formats=task.get("formats", ("coo",)),
                                       name=task.get("name", "navsplice"))
    except Exception as error:  # the pair fails, the campaign goes on
        summary.error_type = type(error).__name__
        summary.error = _error_text(error)
        summary.exit_status = _exit_status(error)
        return summary
    summary.status = "ok"
    summary.exit_status = 0
    summary.egi_records_written = result.summary.egi_records_written
    summary.draped_samples = result.summary.draped_samples
    summary.gap_count = len(result.gaps)
    summary.gap_seconds = float(result.gaps["seconds"].sum())
    summary.gap_percentage = result.summary.gap_percentage
    return summary


def _error_text(error: BaseException) -> str:
    """The text of an error with its notes (a TrackFileError's names the
    file in plain words)."""
    return "; ".join([str(error) or repr(error)] + list(getattr(error, "__notes__", ())))


def _exit_status(error: BaseException) -> int | None:
    """The navsplice program's exit status for the failure of a pair."""
    import navsplice

    if isinstance(error, navsplice.SpliceStop):
        return 1
    if isinstance(error, navsplice.TrackProblemError):
        return navsplice.TrackProblemError.status
    if isinstance(error, navsplice.TrackFileError):
        return error.status
    if isinstance(error, (ValueError, TypeError)):
        return 2
    if isinstance(error, OSError):
        return 12  # an output that cannot be written
    return None


def _first_repeat(folders) -> tuple[int, int] | None:
    """The indices (later, earlier) of the first folder that is, on the
    system, one given before it (another spelling, a link); None when all
    differ."""
    seen = {}
    for index, folder in enumerate(folders):
        key = os.path.realpath(folder)
        if key in seen:
            return index, seen[key]
        seen[key] = index
    return None


def _tasks(pairs, defaults: dict) -> list[dict]:
    tasks = []
    for pair in pairs:
        task = dict(defaults)
        if isinstance(pair, dict):
            task.update({k: v for k, v in pair.items() if v is not None})
            missing = [k for k in ("oxts", "egi", "output") if k not in task]
            if missing:
                raise ValueError(f"a pair lacks {', '.join(missing)}: {pair!r}")
        else:
            oxts, egi, output = pair
            task.update(oxts=oxts, egi=egi, output=output)
        for key in ("oxts", "egi", "output"):
            task[key] = os.fspath(task[key])
        tasks.append(task)
    # One output folder for two pairs would keep only the last one's files.
    repeat = _first_repeat(task["output"] for task in tasks)
    if repeat:
        raise ValueError(f"pair {repeat[0] + 1}: the output folder of pair {repeat[1] + 1} "
                         f"({tasks[repeat[0]]['output']})")
    return tasks


def _failed(task: dict, error: BaseException) -> PairSummary:
    return PairSummary(str(task["oxts"]), str(task["egi"]), str(task["output"]), "failed",
                       error_type=type(error).__name__, error=_error_text(error))


# glibc's mallopt parameters.
_M_TRIM_THRESHOLD = -1
_M_MMAP_THRESHOLD = -3


def _start_worker() -> None:
    """Prepare a local worker, a process that splices pair after pair: its
    allocator keeps freed memory for the next pair (blocks of up to 32 MiB
    from the heap, up to 64 MiB free at its top) instead of handing it back
    to the kernel and taking it fresh again for every pair, one page fault
    every 4 KiB (a quarter of a small pair's time). Where the C library has
    no mallopt, nothing changes."""
    import ctypes

    try:
        mallopt = ctypes.CDLL(None).mallopt
    except (OSError, AttributeError):
        return
    mallopt(_M_MMAP_THRESHOLD, 32 << 20)
    mallopt(_M_TRIM_THRESHOLD, 64 << 20)


def _worker_context():
    """How the local workers start: forked from this process when it runs
    no other Python thread (quickest: they start with its imports, and the
    library gives a forked child a helper thread of its own), else from a
    fork server, a fresh process, since a lock that another thread holds at
    a fork stays held in the child for ever."""
    methods = multiprocessing.get_all_start_methods()
    if threading.active_count() == 1 and "fork" in methods:
        return multiprocessing.get_context("fork")
    return multiprocessing.get_context("forkserver" if "forkserver" in methods else None)


def splice_pairs(pairs, *, gap_threshold=None, time_constant=None, height_column=4,
                 formats=("coo",), name="navsplice", jobs=None, client=None,
                 max_records=250000, strict=True) -> list[PairSummary]:
    """Splice every pair and write its outputs; one ``PairSummary`` a pair,
    in the order of ``pairs``.

    pairs
        (oxts, egi, output folder) triples of paths, or dicts with the keys
        oxts, egi, output and, optionally, any of gap_threshold,
        time_constant, height_column for that pair alone.
    gap_threshold, time_constant, height_column
        The parameters of ``navsplice.splice`` (seconds, EGI samples, 4 or
        8) for the pairs that do not give their own.
    formats, name
        What ``SpliceResult.write`` writes into each output folder.
    max_records
        ``navsplice.splice``'s limit of records for every pair (0: none).
    strict
        True (the default): each pair's files are read as the navsplice
        program's command-line form reads them by default, and a wrong
        input fails its pair, exit status 3, its error text "FILE:LINE:
        what is wrong": the files swapped (the OXTS file's first line holds
        8 numbers, the EGI file's 7), a value that is NaN or infinite, a
        time outside 0 to below 100 hours, a line with another count of
        numbers, text where a number is expected, a partial last record, an
        EGI time smaller than the one before. An OXTS time that runs
        backwards stays the merge's own stop (" *** time inversion", exit
        status 1), with the file's line in the text. False: the program's
        --lenient reading (``navsplice.read_track``'s), which takes such
        files as they are.
    jobs
        Local processes working at once (default: all cores); 1 runs the
        pairs one after the other in this process.
    client
        A ``distributed.Client``: the pairs run as tasks on its cluster
        instead (every worker must be able to import navsplice and reach
        the files); ``jobs`` is then not used.

    A pair that fails (a file that cannot be read, a stop of the merge, a
    folder that cannot be written, a worker lost) gets status "failed" and
    its error text; the others run on and keep their outputs. Two pairs
    with one output folder (the later would replace the earlier's files)
    are a ValueError before any pair runs.
    """
    defaults = {"gap_threshold": gap_threshold, "time_constant": time_constant,
                "height_column": height_column, "formats": tuple(formats), "name": name,
                "max_records": max_records, "strict": bool(strict)}
    tasks = _tasks(pairs, defaults)
    if client is not None:
        futures = client.map(run_pair, tasks, pure=False)
        summaries = []
        for task, future in zip(tasks, futures):
            try:
                summaries.append(future.result())
            except Exception as error:
                summaries.append(_failed(task, error))
        return summaries

    workers = jobs if jobs is not None else (os.cpu_count() or 1)
    if workers < 1:
        raise ValueError(f"jobs must be at least 1, not {workers}")
    workers = min(workers, max(len(tasks), 1))
    if workers == 1:
        return [run_pair(task) for task in tasks]
    context = _worker_context()
    summaries = [None] * len(tasks)
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=context,
                                                initializer=_start_worker) as pool:
        futures = {pool.submit(run_pair, task): i for i, task in enumerate(tasks)}
        for future in concurrent.futures.as_completed(futures):
            i = futures[future]
            try:
                summaries[i] = future.result()
            except Exception as error:  # a worker lost: that pair fails
                summaries[i] = _failed(tasks[i], error)
    return summaries


# --- navsplice-batch ----------------------------------------------------------

_SUMMARY_FIELDS = ("oxts", "egi", "output", "status", "egi_records_written", "draped_samples",
                   "gap_count", "gap_seconds", "gap_percentage", "error_type", "error",
                   "exit_status")


def _parameter(row: dict, key: str, number: int, convert):
    text = (row.get(key) or "").strip()
    if not text:
        return None
    try:
        return convert(text)
    except ValueError:
        raise ValueError(f"row {number}: {key} is not a number: {text!r}") from None


def read_manifest(path) -> list[dict]:
    """The pairs of a manifest CSV: a header with the columns oxts, egi,
    output and, optionally, gap_threshold, time_constant, height_column.
    Relative paths are taken from the manifest's folder. A row without
    one of the three paths, or with the output folder of a row before it
    (whose files it would replace), is a ValueError."""
    folder = os.path.dirname(os.path.abspath(os.fspath(path)))
    # utf-8-sig: spreadsheets save "CSV UTF-8" with a byte order mark.
    with open(os.fspath(path), newline="", encoding="utf-8-sig") as stream:
        rows = csv.DictReader(stream)
        columns = [c.strip() for c in rows.fieldnames or []]
        missing = [c for c in ("oxts", "egi", "output") if c not in columns]
        if missing:
            raise ValueError(f"{path}: the header lacks the column(s) {', '.join(missing)}")
        pairs, numbers = [], []
        for number, row in enumerate(rows, start=2):
            row = {(k or "").strip(): v for k, v in row.items()}
            pair = {}
            for key in ("oxts", "egi", "output"):
                text = (row.get(key) or "").strip()
                if not text:
                    raise ValueError(f"{path}: row {number}: no {key}")
                pair[key] = os.path.join(folder, text)
            pair["gap_threshold"] = _parameter(row, "gap_threshold", number, float)
            pair["time_constant"] = _parameter(row, "time_constant", number, float)
            pair["height_column"] = _parameter(row, "height_column", number, int)
            pairs.append(pair)
            numbers.append(number)
    repeat = _first_repeat(pair["output"] for pair in pairs)
    if repeat:
        raise ValueError(f"{path}: row {numbers[repeat[0]]}: the output folder of row "
                         f"{numbers[repeat[1]]}")
    return pairs


def write_summary(path, summaries) -> None:
    """One CSV row per pair, in the columns of ``_SUMMARY_FIELDS``; the
    file is written under a temporary name beside it and renamed over it,
    so that it is never seen half written."""
    import secrets

    path = os.fspath(path)
    folder, name = os.path.split(os.path.abspath(path))
    while True:  # a new hidden name, made with the mode a new file gets
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(6)}")
        try:
            handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with open(handle, "w", newline="", encoding="utf-8") as stream:
            writer = csv.writer(stream)
            writer.writerow(_SUMMARY_FIELDS)
            for s in summaries:
                writer.writerow(["" if getattr(s, f) is None else getattr(s, f)
                                 for f in _SUMMARY_FIELDS])
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _scheduler_client(address: str):
    """A distributed.Client of the scheduler at ``address``, or None (the
    reason said on standard error) when Dask is missing or the scheduler
    cannot be reached in Dask's connect timeout."""
    try:
        import distributed
    except ImportError:
        print("navsplice-batch: --scheduler needs Dask distributed (Debian's python3-distributed)",
              file=sys.stderr)
        return None
    try:
        return distributed.Client(address)
    except (OSError, ValueError) as error:
        reason = " ".join(str(error).split()) or type(error).__name__
        print(f"navsplice-batch: cannot reach the Dask scheduler at {address}: {reason}",
              file=sys.stderr)
        return None


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="navsplice-batch",
        description="Splice every pair of a manifest (CSV with the columns oxts, egi, output "
                    "and optional gap_threshold, time_constant, height_column) and write a "
                    "summary CSV. Each pair's files are read strictly, as navsplice reads "
                    "them from options: a wrong input (files swapped, a NaN, a partial "
                    "record, EGI times running backwards) fails its pair with the file and "
                    "line (exit_status 3 in the summary). Exit status 1 when any pair "
                    "failed.")
    parser.add_argument("manifest")
    parser.add_argument("--jobs", type=int, default=None,
                        help="local processes at once (default: all cores)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on the Dask cluster of this scheduler (tcp://host:8786)")
    parser.add_argument("--summary", metavar="PATH",
                        help="summary CSV (default: MANIFEST's name with -summary.csv)")
    parser.add_argument("--gap-threshold", type=float, metavar="SECONDS",
                        help="for the rows without a gap_threshold")
    parser.add_argument("--time-constant", type=float, metavar="SAMPLES",
                        help="for the rows without a time_constant")
    parser.add_argument("--height-column", type=int, choices=(4, 8), default=4,
                        help="for the rows without a height_column (default 4)")
    parser.add_argument("--max-records", type=int, default=250000, metavar="N",
                        help="the most records of each track (default 250000, the designed "
                             "capacity; 0: no limit)")
    parser.add_argument("--lenient", action="store_true",
                        help="read the track files as navsplice --lenient does, as the "
                             "standard-input form reads them (no check of the values)")
    arguments = parser.parse_args(argv)
    if arguments.jobs is not None and arguments.jobs < 1:
        parser.error("--jobs must be at least 1")
    if arguments.max_records < 0:
        parser.error("--max-records must be a count from 0")
    try:
        pairs = read_manifest(arguments.manifest)
    except (OSError, ValueError, csv.Error) as error:
        print(f"navsplice-batch: {error}", file=sys.stderr)
        return 2
    summary_path = arguments.summary or (os.path.splitext(arguments.manifest)[0] + "-summary.csv")
    if os.path.exists(summary_path) and os.path.samefile(summary_path, arguments.manifest):
        print(f"navsplice-batch: --summary {summary_path} is the manifest {arguments.manifest}",
              file=sys.stderr)
        return 2
    options = dict(gap_threshold=arguments.gap_threshold, time_constant=arguments.time_constant,
                   height_column=arguments.height_column, max_records=arguments.max_records,
                   strict=not arguments.lenient)
    if arguments.scheduler:
        client = _scheduler_client(arguments.scheduler)
        if client is None:
            return 2
        with client:
            summaries = splice_pairs(pairs, client=client, **options)
    else:
        summaries = splice_pairs(pairs, jobs=arguments.jobs, **options)
    write_summary(summary_path, summaries)
    failed = [s for s in summaries if not s.ok]
    for s in failed:
        print(f"navsplice-batch: {s.oxts} + {s.egi}: {s.error_type}: {s.error}", file=sys.stderr)
    print(f"{len(summaries) - len(failed)} of {len(summaries)} pairs spliced; "
          f"summary in {summary_path}")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
    except Exception:
        traceback.print_exc()
        sys.exit(2)
