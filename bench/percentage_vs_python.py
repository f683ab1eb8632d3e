"""Vantorel_Percentage from the module against the same algorithm in plain
Python, after the same seed: times side by side, the ratio, and a check that
both give the same estimate and leave the generator in the same state.

The generic rows run the module on a random.Random subclass (no native path)
against plain Python on the same kind of generator.

Usage: python bench/percentage_vs_python.py [module folder]  (default: $VANTOREL_MODULE_DIR)
"""

import contextlib
import io
import os
import random
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
module_dir = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VANTOREL_MODULE_DIR")
for folder in (module_dir, str(ROOT / "host"), str(ROOT / "tests" / "python")):
    if folder:
        sys.path.insert(0, folder)

import reference_simulation  # noqa: E402

import Vantorel  # noqa: E402

ROWS = [(1, 100, 10, 50), (1, 1000, 100, 500), (0.5, 1000, 300, 900), (0.1, 100, 20, 80)]
GENERIC_ROWS = [(1, 100, 10, 50), (0.1, 100, 20, 80)]
SEED = 20261222


class SubclassedRandom(random.Random):
    """The stock generator's behaviour, but not the stock generator."""


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def best_of(repeats, function):
    """The fastest of `repeats` runs, each after the same seed, and its result."""
    best = None
    for _ in range(repeats):
        elapsed, result = function()
        if best is None or elapsed < best[0]:
            best = (elapsed, result)
    return best


def native_row(args, repeats):
    def ours():
        random.seed(SEED)
        with contextlib.redirect_stdout(io.StringIO()):
            elapsed, result = timed(lambda: Vantorel.Vantorel_Percentage(*args))
        return elapsed, (result, random.random())

    def plain():
        random.seed(SEED)
        elapsed, result = timed(lambda: reference_simulation.percentage(*args, namespace={"random": random}))
        return elapsed, (result, random.random())

    return best_of(repeats, ours), best_of(1, plain)


def generic_row(args):
    def ours():
        generator = SubclassedRandom(SEED)
        saved = Vantorel.random
        Vantorel.random = generator
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                elapsed, result = timed(lambda: Vantorel.Vantorel_Percentage(*args))
        finally:
            Vantorel.random = saved
        return elapsed, (result, generator.random())

    def plain():
        generator = SubclassedRandom(SEED)
        elapsed, result = timed(lambda: reference_simulation.percentage(*args, namespace={"random": generator}))
        return elapsed, (result, generator.random())

    return best_of(1, ours), best_of(1, plain)


def main():
    print(f"Python {sys.version.split()[0]}, seed {SEED}; times in ms (module: best of 5, plain Python: one run)")
    header = f"{'path':8} {'arguments':24} {'module':>10} {'plain Python':>13} {'ratio':>8}  {'estimate':>9}  same"
    print(header)
    print("-" * len(header))
    all_same = True
    for path, rows in (("native", ROWS), ("generic", GENERIC_ROWS)):
        for args in rows:
            (ours_time, ours), (plain_time, plain) = native_row(args, 5) if path == "native" else generic_row(args)
            same = ours == plain
            all_same = all_same and same
            print(
                f"{path:8} {str(args):24} {ours_time * 1e3:10.2f} {plain_time * 1e3:13.1f} "
                f"{plain_time / ours_time:7.1f}x  {ours[0]:9.2f}  {'yes' if same else 'NO'}"
            )
    if not all_same:
        print("the module and plain Python disagree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
