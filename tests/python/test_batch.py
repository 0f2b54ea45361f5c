"""navsplice.batch: campaigns of pairs on local processes and on a local
Dask cluster, and the navsplice-batch command."""

import contextlib
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import navsplice
from navsplice import batch
from conftest import EXAMPLE_EGI, EXAMPLE_OXTS, SOURCE_DIR, tool

GAPS = (0.3, 0.5, 0.8, 1.0, 2.0, 4.0)
CONSTANTS = (0.0, 10.0, 100.0)


@pytest.fixture(scope="module")
def campaign(tmp_path_factory):
    """20 pairs as dicts with their own parameters; pairs 6 and 13 fail on
    purpose (a missing file, a time inversion in the OXTS track)."""
    folder = tmp_path_factory.mktemp("campaign")
    inverted = folder / "inverted-oxts.txt"
    with open(EXAMPLE_OXTS, "rb") as stream:
        lines = stream.read().splitlines(keepends=True)
    inverted.write_bytes(b"".join(lines[:1000] + lines[1200:1300] + lines[1100:]))
    pairs = []
    for i in range(20):
        pair = {"oxts": EXAMPLE_OXTS, "egi": EXAMPLE_EGI, "output": str(folder / f"out-{i:02d}"),
                "gap_threshold": GAPS[i % len(GAPS)], "time_constant": CONSTANTS[i % 3],
                "height_column": 4 if i % 2 else 8}
        if i == 6:
            pair["egi"] = str(folder / "missing-egi.txt")
        if i == 13:
            pair["oxts"] = str(inverted)
        pairs.append(pair)
    return pairs


def single_run(pair, folder):
    result = navsplice.splice(navsplice.read_track(pair["oxts"], "oxts"),
                              navsplice.read_track(pair["egi"], "egi"),
                              gap_threshold=pair["gap_threshold"],
                              time_constant=pair["time_constant"],
                              height_column=pair["height_column"])
    result.write(folder)
    return result


def check_campaign(pairs, summaries, tmp_path):
    assert len(summaries) == len(pairs)
    for i, (pair, summary) in enumerate(zip(pairs, summaries)):
        assert (summary.oxts, summary.egi, summary.output) == (pair["oxts"], pair["egi"],
                                                              pair["output"])
        if i == 6:
            assert (summary.status, summary.error_type) == ("failed", "TrackFileError")
            assert "unit=11" in summary.error
            assert f"{pair['egi']}: cannot open: No such file or directory" in summary.error
            assert not os.path.exists(pair["output"])
        elif i == 13:
            assert (summary.status, summary.error_type) == ("failed", "SpliceStop")
            assert summary.error.startswith("*** time inversion at")
        else:
            reference = single_run(pair, tmp_path / f"single-{i}")
            assert summary.status == "ok" and summary.error == ""
            assert summary.egi_records_written == reference.summary.egi_records_written
            assert summary.draped_samples == reference.summary.draped_samples
            assert summary.gap_count == len(reference.gaps)
            assert summary.gap_seconds == float(reference.gaps["seconds"].sum())
            for name in ("navsplice.coo", "navsplice.dif"):
                with open(os.path.join(pair["output"], name), "rb") as got, \
                        open(tmp_path / f"single-{i}" / name, "rb") as expected:
                    assert got.read() == expected.read(), (i, name)


def clear(pairs):
    for pair in pairs:
        shutil.rmtree(pair["output"], ignore_errors=True)


def test_campaign_on_a_local_dask_cluster(campaign, tmp_path):
    distributed = pytest.importorskip("distributed")
    clear(campaign)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        summaries = batch.splice_pairs(campaign, gap_threshold=99.0, time_constant=99.0,
                                       client=client)
        workers = len(client.scheduler_info()["workers"])
    assert workers == 2
    check_campaign(campaign, summaries, tmp_path)


def stop(process):
    """Ends a process of the test (and its process group), at once if it
    does not end on SIGTERM."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@contextlib.contextmanager
def dask_processes(folder, worker_processes=2):
    """A Dask scheduler on the loopback interface and `worker_processes`
    workers of one thread each, each started by its own dask command (as
    on the machines of a cluster), in their own process groups; yields the
    scheduler's address once every worker has joined."""
    pytest.importorskip("distributed")
    scheduler_file = os.path.join(folder, "scheduler.json")
    started = []
    common = dict(cwd=folder, start_new_session=True, stdout=subprocess.DEVNULL,
                  stderr=open(os.path.join(folder, "dask.log"), "ab"))
    try:
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", "0", "--no-dashboard", "--scheduler-file", scheduler_file], **common))
        deadline = time.monotonic() + 60
        while not os.path.exists(scheduler_file):
            assert time.monotonic() < deadline and started[0].poll() is None, \
                "the scheduler did not start"
            time.sleep(0.1)
        time.sleep(0.2)  # the file may be written in pieces
        with open(scheduler_file) as stream:
            address = json.load(stream)["address"]
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address,
             "--nworkers", str(worker_processes), "--nthreads", "1", "--no-dashboard",
             "--memory-limit", "0", "--local-directory", folder, "--death-timeout", "60"],
            **common))
        import distributed

        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(worker_processes, timeout=60)
        yield address
    finally:
        for process in reversed(started):
            stop(process)


def test_navsplice_batch_on_a_dask_scheduler(campaign, tmp_path):
    # The 20 pairs of the campaign as a manifest with their own parameters,
    # run by the command on a scheduler and two worker processes started
    # apart from it, as on a cluster.
    clear(campaign)
    manifest = tmp_path / "campaign.csv"
    with open(manifest, "w", newline="") as stream:
        writer = csv.DictWriter(stream, ["oxts", "egi", "output", "gap_threshold",
                                         "time_constant", "height_column"])
        writer.writeheader()
        writer.writerows(campaign)
    with dask_processes(str(tmp_path)) as address:
        run = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "navsplice-batch"),
                              str(manifest), "--scheduler", address],
                             capture_output=True, text=True, timeout=300)
        import distributed

        with distributed.Client(address, timeout=60) as client:  # the pairs ran there
            executed = client.run(lambda dask_worker: dask_worker.state.executed_count)
    assert run.returncode == 1, run.stderr
    assert len(executed) == 2 and sum(executed.values()) == len(campaign), executed
    assert "18 of 20 pairs spliced" in run.stdout
    with open(tmp_path / "campaign-summary.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    summaries = [batch.PairSummary(
        r["oxts"], r["egi"], r["output"], r["status"],
        egi_records_written=int(r["egi_records_written"]) if r["egi_records_written"] else None,
        draped_samples=int(r["draped_samples"]) if r["draped_samples"] else None,
        gap_count=int(r["gap_count"]) if r["gap_count"] else None,
        gap_seconds=float(r["gap_seconds"]) if r["gap_seconds"] else None,
        error_type=r["error_type"], error=r["error"]) for r in rows]
    check_campaign(campaign, summaries, tmp_path)
    # Each failure on standard error with its text.
    for i in (6, 13):
        line = next(line for line in run.stderr.splitlines()
                    if line.startswith(f"navsplice-batch: {campaign[i]['oxts']} + "
                                       f"{campaign[i]['egi']}: "))
        assert line.endswith(f"{summaries[i].error_type}: {summaries[i].error.splitlines()[0]}")


def test_navsplice_batch_refuses_a_scheduler_it_cannot_reach(tmp_path):
    pytest.importorskip("distributed")
    manifest = tmp_path / "campaign.csv"
    manifest.write_text(f"oxts,egi,output\n{EXAMPLE_OXTS},{EXAMPLE_EGI},out\n")
    with socket_bound_to_loopback() as port:  # nothing listens on it
        run = subprocess.run(
            [sys.executable, os.path.join(SOURCE_DIR, "tools", "navsplice-batch"), str(manifest),
             "--scheduler", f"tcp://127.0.0.1:{port}", "--gap-threshold", "0.5",
             "--time-constant", "100"],
            capture_output=True, text=True, timeout=120,
            env=dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="2s"))
    assert run.returncode == 2, run.stderr
    assert run.stderr.startswith(f"navsplice-batch: cannot reach the Dask scheduler at "
                                 f"tcp://127.0.0.1:{port}: "), run.stderr
    assert len(run.stderr.splitlines()) == 1, run.stderr
    assert not (tmp_path / "out").exists() and not (tmp_path / "campaign-summary.csv").exists()


@contextlib.contextmanager
def socket_bound_to_loopback():
    """A loopback port that is bound but does not listen: connections to it
    are refused."""
    import socket

    with socket.socket() as bound:
        bound.bind(("127.0.0.1", 0))
        yield bound.getsockname()[1]


@pytest.mark.parametrize("jobs", [1, 2])
def test_campaign_on_local_processes(campaign, tmp_path, jobs):
    clear(campaign)
    summaries = batch.splice_pairs(campaign, jobs=jobs)
    check_campaign(campaign, summaries, tmp_path)


def test_pairs_as_triples_take_the_common_parameters(tmp_path):
    pairs = [(EXAMPLE_OXTS, EXAMPLE_EGI, tmp_path / "a"), (EXAMPLE_OXTS, EXAMPLE_EGI, tmp_path / "b")]
    summaries = batch.splice_pairs(pairs, gap_threshold=0.5, time_constant=100.0, jobs=1)
    assert [s.draped_samples for s in summaries] == [458, 458]
    missing = batch.splice_pairs(pairs[:1], jobs=1)  # no parameters at all
    assert missing[0].status == "failed" and "no gap_threshold" in missing[0].error
    with pytest.raises(ValueError, match="jobs"):
        batch.splice_pairs(pairs, gap_threshold=0.5, time_constant=1.0, jobs=0)
    # A limit of records, as splice's max_records.
    limited = batch.splice_pairs(pairs[:1], gap_threshold=0.5, time_constant=1.0, jobs=1,
                                 max_records=1000)
    assert (limited[0].error_type, limited[0].error) == (
        "SpliceStop", "*** too many pts in oxts file: more than 1000 records, the limit given; "
        "max_records=1000 is the limit (raise it, or give 0 for none)")
    # Two pairs into one folder: refused before either runs.
    same = [pairs[0], (EXAMPLE_OXTS, EXAMPLE_EGI, tmp_path / "c"), (EXAMPLE_OXTS, EXAMPLE_EGI,
                                                                    str(tmp_path / "a") + "/")]
    with pytest.raises(ValueError, match="pair 3: the output folder of pair 1"):
        batch.splice_pairs(same, gap_threshold=0.5, time_constant=1.0, jobs=1)
    assert not (tmp_path / "c").exists()


def test_navsplice_batch_command(tmp_path):
    shutil.copy(EXAMPLE_OXTS, tmp_path / "oxts.txt")
    shutil.copy(EXAMPLE_EGI, tmp_path / "egi.txt")
    manifest = tmp_path / "campaign.csv"
    manifest.write_text("oxts,egi,output,gap_threshold,time_constant,height_column\n"
                        "oxts.txt,egi.txt,one,0.5,100,4\n"
                        "oxts.txt,egi.txt,two,,,8\n"
                        "oxts.txt,nothing.txt,three,0.5,100,\n")
    command = [sys.executable, os.path.join(SOURCE_DIR, "tools", "navsplice-batch"),
               str(manifest), "--jobs", "2", "--gap-threshold", "1.0", "--time-constant", "0.0"]
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.returncode == 1, run.stderr
    assert "nothing.txt" in run.stderr and "2 of 3 pairs spliced" in run.stdout
    with open(tmp_path / "campaign-summary.csv", newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [r["status"] for r in rows] == ["ok", "ok", "failed"]
    assert rows[0]["draped_samples"] == "458" and rows[2]["error_type"] == "TrackFileError"
    assert (tmp_path / "one" / "navsplice.coo").exists()
    two = navsplice.splice(navsplice.read_track(EXAMPLE_OXTS, "oxts"),
                           navsplice.read_track(EXAMPLE_EGI, "egi"),
                           gap_threshold=1.0, time_constant=0.0, height_column=8)
    assert rows[1]["draped_samples"] == str(two.summary.draped_samples)
    # All good: status 0; a manifest without its columns: status 2.
    manifest.write_text("oxts,egi,output\noxts.txt,egi.txt,four\n")
    assert subprocess.run(command, capture_output=True).returncode == 0
    limited = subprocess.run(command + ["--max-records", "1000"], capture_output=True, text=True)
    assert limited.returncode == 1 and "more than 1000 records" in limited.stderr
    manifest.write_text("a,b\n1,2\n")
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.returncode == 2 and "lacks the column(s) oxts, egi, output" in run.stderr


def test_local_workers_after_a_merge_that_used_the_helper_thread(tmp_path):
    # A merge of a few thousand records starts the library's helper thread,
    # which workers forked from this process do not have. They are forked
    # while this process runs no other Python thread, and start from a fork
    # server while one runs (it might hold a lock across the fork). Run in a
    # child with a time limit, so that a regression fails instead of hanging.
    script = f"""
import threading
import numpy as np, navsplice
from navsplice import batch
t = 10.0 + np.arange(20000) / 360000.0
oxts = np.column_stack([t, 47 + t * 1e-3, 8 + t * 1e-3, 400 + t, t * 0, t * 0, t * 0])
egi = np.column_stack([t[::2], 47 + t[::2] * 1e-3, 8 + t[::2] * 1e-3, 400 + t[::2],
                       t[::2] * 0, t[::2] * 0, t[::2] * 0, t[::2] * 0])
navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=10)

def campaign(label):
    pairs = [({EXAMPLE_OXTS!r}, {EXAMPLE_EGI!r}, {str(tmp_path)!r} + f"/{{label}}{{k}}")
             for k in range(2)]
    summaries = batch.splice_pairs(pairs, gap_threshold=0.5, time_constant=100, jobs=2)
    print(batch._worker_context().get_start_method(), *sorted(s.status for s in summaries))

campaign("alone")
release = threading.Event()
other = threading.Thread(target=release.wait)
other.start()
campaign("beside")
release.set()
other.join()
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n")[:2] == ["fork ok ok", "forkserver ok ok"]
    single_run({"oxts": EXAMPLE_OXTS, "egi": EXAMPLE_EGI, "gap_threshold": 0.5,
                "time_constant": 100.0, "height_column": 4}, tmp_path / "single")
    expected = (tmp_path / "single" / "navsplice.coo").read_bytes()
    for folder in ("alone0", "alone1", "beside0", "beside1"):
        assert (tmp_path / folder / "navsplice.coo").read_bytes() == expected, folder


def batch_command(*arguments):
    return subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "navsplice-batch"),
                           *map(str, arguments), "--gap-threshold", "0.5", "--time-constant",
                           "100", "--jobs", "1"], capture_output=True, text=True)


def test_navsplice_batch_takes_a_manifest_saved_with_a_byte_order_mark(tmp_path):
    # As spreadsheets save "CSV UTF-8".
    manifest = tmp_path / "campaign.csv"
    manifest.write_bytes(f"\ufeffoxts,egi,output\n{EXAMPLE_OXTS},{EXAMPLE_EGI},out\n"
                         .encode("utf-8"))
    run = batch_command(manifest)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "out" / "navsplice.coo").exists()


@pytest.mark.parametrize("rows, words", [
    ("{oxts},{egi},\n", "row 2: no output"),
    (",{egi},out\n", "row 2: no oxts"),
    ("{oxts},{egi},out\n{oxts},{egi},elsewhere\n{oxts},{egi},./out/\n",
     "row 4: the output folder of row 2"),
])
def test_navsplice_batch_refuses_a_manifest_that_would_lose_outputs(tmp_path, rows, words):
    # A pair without an output would write into the manifest's folder, and
    # two pairs into one folder would keep only the last one's files: the
    # manifest is refused before any pair runs.
    manifest = tmp_path / "campaign.csv"
    manifest.write_text("oxts,egi,output\n" + rows.format(oxts=EXAMPLE_OXTS, egi=EXAMPLE_EGI))
    run = batch_command(manifest)
    assert run.returncode == 2, run.stderr
    assert run.stderr == f"navsplice-batch: {manifest}: {words}\n"
    assert sorted(os.listdir(tmp_path)) == ["campaign.csv"]


def test_navsplice_batch_never_writes_its_summary_over_the_manifest(tmp_path):
    manifest = tmp_path / "campaign.csv"
    text = f"oxts,egi,output\n{EXAMPLE_OXTS},{EXAMPLE_EGI},out\n"
    manifest.write_text(text)
    os.link(manifest, tmp_path / "link.csv")
    for summary in (manifest, tmp_path / "link.csv"):
        run = batch_command(manifest, "--summary", summary)
        assert run.returncode == 2, run.stderr
        assert run.stderr == (f"navsplice-batch: --summary {summary} is the manifest "
                              f"{manifest}\n")
    assert manifest.read_text() == text
    assert sorted(os.listdir(tmp_path)) == ["campaign.csv", "link.csv"]


@pytest.fixture(scope="module")
def faulty_pairs(tmp_path_factory):
    """Pairs of the example made wrong as a campaign meets them: (name,
    oxts, egi), in a folder of their own."""
    folder = tmp_path_factory.mktemp("faulty")
    with open(EXAMPLE_OXTS, "rb") as stream:
        oxts = stream.read().splitlines(keepends=True)
    with open(EXAMPLE_EGI, "rb") as stream:
        egi = stream.read().splitlines(keepends=True)

    def written(name, lines):
        path = folder / name
        path.write_bytes(b"".join(lines))
        return str(path)

    fields = oxts[50].split()
    fields[3] = b"NaN"  # the height of line 51
    nan = oxts[:50] + [b" ".join(fields) + b"\n"] + oxts[51:]
    return [
        ("swapped", EXAMPLE_EGI, EXAMPLE_OXTS),
        ("a NaN", written("nan-oxts.txt", nan), EXAMPLE_EGI),
        ("a partial last record", written("partial-oxts.txt", oxts + [b"16.6 47.4 -122.3\n"]),
         EXAMPLE_EGI),
        ("EGI times backwards",
         EXAMPLE_OXTS, written("backwards-egi.txt", egi[:100] + [egi[101], egi[100]] + egi[102:])),
        ("an OXTS time inversion",
         written("inverted-oxts.txt", oxts[:1000] + oxts[1200:1300] + oxts[1100:]), EXAMPLE_EGI),
    ]


def program_run(oxts, egi, folder, *options):
    """The navsplice program on a pair from options: its status and
    standard error."""
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([tool("NAVSPLICE_PROGRAM"), "--oxts", oxts, "--egi", egi,
                          "--gap-threshold", "0.5", "--time-constant", "100",
                          "--output-dir", folder, *options], capture_output=True, text=True)
    return run.returncode, run.stderr


def test_campaigns_read_each_pair_as_the_program_does(faulty_pairs, tmp_path):
    # Strict by default: every wrong input fails its pair with the
    # program's status and its FILE:LINE line; an OXTS time inversion stays
    # the merge's stop. strict=False reads as --lenient does.
    pairs = [(oxts, egi, tmp_path / f"strict-{i}") for i, (_, oxts, egi) in enumerate(faulty_pairs)]
    strict = batch.splice_pairs(pairs, gap_threshold=0.5, time_constant=100, jobs=2)
    lenient = batch.splice_pairs([(o, e, str(out).replace("strict", "lenient"))
                                  for o, e, out in pairs],
                                 gap_threshold=0.5, time_constant=100, jobs=1, strict=False)
    for (name, oxts, egi), summary, taken in zip(faulty_pairs, strict, lenient):
        status, stderr = program_run(oxts, egi, tmp_path / "program")
        assert (summary.status, summary.exit_status) == ("failed", status), (name, summary)
        assert not os.path.exists(summary.output), name
        if name == "an OXTS time inversion":
            assert (status, summary.error_type) == (1, "SpliceStop")
            stop, line = stderr.splitlines()
            assert stop == " *** time inversion"
            # The stop's text, then the line naming the file and its line.
            assert summary.error.startswith("*** time inversion at ")
            assert summary.error.endswith("; " + line.removeprefix("navsplice: ")), summary.error
            assert (taken.status, taken.exit_status) == ("failed", 1)
            continue
        # The program's one line, "navsplice: FILE:LINE: what is wrong".
        assert (status, summary.error_type) == (3, "TrackProblemError"), name
        assert stderr == f"navsplice: {summary.error}\n", name
        assert (taken.status, taken.exit_status, taken.error) == ("ok", 0, ""), name
        assert program_run(oxts, egi, tmp_path / "lenient", "--lenient")[0] == 0, name


def test_navsplice_batch_reads_strictly_unless_lenient(faulty_pairs, tmp_path):
    manifest = tmp_path / "campaign.csv"
    with open(manifest, "w", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(["oxts", "egi", "output"])
        writer.writerow([EXAMPLE_OXTS, EXAMPLE_EGI, "good"])
        for i, (_, oxts, egi) in enumerate(faulty_pairs):
            writer.writerow([oxts, egi, f"out-{i}"])
    for options, spliced in (((), 1), (("--lenient",), 5)):
        run = batch_command(manifest, *options)
        assert run.returncode == 1, run.stderr
        assert f"{spliced} of 6 pairs spliced" in run.stdout
        with open(tmp_path / "campaign-summary.csv", newline="") as stream:
            rows = list(csv.DictReader(stream))
        expected = ["0", "3", "3", "3", "3", "1"] if not options else ["0"] * 5 + ["1"]
        assert [r["exit_status"] for r in rows] == expected, options
    usage = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "navsplice-batch"),
                            "--help"], capture_output=True, text=True)
    words = " ".join(usage.stdout.split())  # however argparse wraps it
    assert "--lenient" in words and "files are read strictly" in words, usage.stdout
