"""The module in processes forked after a large merge: the library's helper
thread does not exist in a forked child, which must still splice (with a
helper of its own) and give the parent's bits. Each script runs in a child
python3 with a time limit, so that a hang fails the test instead of
stopping it."""

import subprocess
import sys

# A pair large enough that the merge splits its work over the helper
# thread, and a check that two results are the same bits.
PROLOGUE = """
import os, signal, sys
import numpy as np
import navsplice

t = 10.0 + np.arange(200000) / 360000.0
oxts = np.column_stack([t, 47 + 1e-3 * np.sin(t * 50), 8 + t * 1e-3, 400 + t, np.sin(t),
                        np.cos(t), (t * 1e4) % 360])
keep = (np.arange(t.size) % 2 == 0) & (np.arange(t.size) % 20000 < 18000)
e = t[keep]
egi = np.column_stack([e, 47 + 1e-3 * np.sin(e * 50) + 1e-6, 8 + e * 1e-3, 400.5 + e, e * 0,
                       e * 0, (e * 1e4 + 0.5) % 360, 401 + e * 0])

def run():
    return navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100.0)

def same(a, b):
    return all(getattr(a, n).tobytes() == getattr(b, n).tobytes()
               for n in ("merged", "raw_differences", "smoothed_differences", "gaps"))

parent = run()
assert len(parent.gaps) > 5 and len(parent.merged) > 100000
"""


def run_script(body):
    run = subprocess.run([sys.executable, "-c", PROLOGUE + body], capture_output=True,
                         text=True, timeout=180)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout.split()


def test_a_child_of_os_fork_splices_as_the_parent():
    # The child merges twice (a new helper, then the same one) under an
    # alarm and leaves through sys.exit, so its exit runs too; the parent
    # merges again afterwards.
    assert run_script("""
child = os.fork()
if child == 0:
    signal.alarm(60)
    sys.exit(0 if same(run(), parent) and same(run(), parent) else 1)
_, status = os.waitpid(child, 0)
print(os.waitstatus_to_exitcode(status), same(run(), parent))
""") == ["0", "True"]


def test_a_fork_pool_splices_as_the_parent():
    # A worker that the alarm ends breaks the pool at once.
    assert run_script("""
import concurrent.futures, multiprocessing

def splice_in_worker(_):
    signal.alarm(60)
    return same(run(), parent)

with concurrent.futures.ProcessPoolExecutor(
        2, mp_context=multiprocessing.get_context("fork")) as pool:
    print(*pool.map(splice_in_worker, range(4)))
""") == ["True"] * 4
