"""The timing the bench scripts share."""

import time


def best_of(runs, call):
    """The least time of `runs` calls of `call`, in seconds, and the last call's result."""
    best, value = None, None
    for _ in range(runs):
        started = time.perf_counter()
        value = call()
        took = time.perf_counter() - started
        best = took if best is None else min(best, took)
    return best, value
