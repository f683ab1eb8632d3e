"""Calls from several Python threads at once: each call gives the answer it
would give if the calls had been made one after the other in some order, the
shared random generator included, and nothing crashes or corrupts a file."""

import os
import random
import sys
import threading
import time
import types

import pytest

import Vantorel

# Gives the processor to another thread (Windows has no sched_yield; a zero
# sleep gives up the rest of the time slice there).
yield_processor = getattr(os, "sched_yield", None) or (lambda: time.sleep(0))

# Estimates that consume different, long stretches of the generator: any
# interleaving of two of them would change both results and the final state.
ESTIMATES = [(1, 100, 10, 50), (0.5, 100, 20, 60), (2, 300, 30, 200), (0.1, 50, 5, 25)]


@pytest.fixture
def busy_switching():
    """Threads switch as often as the interpreter allows."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def in_threads(tasks):
    """Runs each task in its own thread, all released at once; returns their results in task order."""
    barrier = threading.Barrier(len(tasks))
    results = [None] * len(tasks)
    errors = []

    def worker(index, task):
        barrier.wait()
        try:
            results[index] = task()
        except BaseException as error:  # reported below, with the thread's task
            errors.append((index, error))

    threads = [threading.Thread(target=worker, args=(i, task)) for i, task in enumerate(tasks)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    return results


def serial_order_exists(seed, sequences, results, final_state):
    """Whether the calls of `sequences` (one list of (function, args) per thread,
    in the thread's own order), made one after the other from `seed` in some
    interleaving, give `results` and leave the generator in `final_state`."""

    def search(positions, state):
        if all(p == len(seq) for p, seq in zip(positions, sequences)):
            return state == final_state
        for thread, (position, sequence) in enumerate(zip(positions, sequences)):
            if position == len(sequence):
                continue
            random.setstate(state)
            function, args = sequence[position]
            if function(*args) != results[thread][position]:
                continue
            advanced = list(positions)
            advanced[thread] += 1
            if search(advanced, random.getstate()):
                return True
        return False

    random.seed(seed)
    return search([0] * len(sequences), random.getstate())


@pytest.mark.parametrize("name, calls_per_thread", [("Vantorel_Percentage", 3), ("Vantorel_Simulator", 2)])
@pytest.mark.parametrize("seed", [1, 20261222, 7])
def test_concurrent_draws_match_a_serial_order(busy_switching, capsys, name, calls_per_thread, seed):
    function = getattr(Vantorel, name)
    sequences = [[(function, args)] * calls_per_thread for args in ESTIMATES]
    random.seed(seed)
    results = in_threads([lambda seq=seq: [f(*a) for f, a in seq] for seq in sequences])
    final_state = random.getstate()
    assert serial_order_exists(seed, sequences, results, final_state)
    capsys.readouterr()


class SlowTable:
    """A host whose operations give other threads their turn, recording each call per thread."""

    def __init__(self):
        self.calls = {}

    def __getattr__(self, name):
        answers = {
            "max_bets": [1000, 200, 500],
            "is_light": False,
            "can_I_bet": True,
            "bet_time_closed": True,
            "get_base_units": [0.5, 1, 5],
        }

        def operation(*args, **kwargs):
            self.calls.setdefault(threading.get_ident(), []).append((name, args))
            yield_processor()
            if name == "result_check":
                # Every third spin wins on (5, 8).
                spins = sum(1 for n, _ in self.calls[threading.get_ident()] if n == "result_check")
                return 5 if spins % 3 == 0 else 30
            if name == "find_best_combination":
                return {args[3]: 1}
            if name == "format_time":
                return "0:00:00"
            return answers.get(name)

        return operation


def test_planning_beside_a_live_run_changes_neither(monkeypatch, busy_switching, capsys):
    run_args = ("c", "t", "EUR", 1, 100, 10, 50, [[(5, 8), (1, 2)], 0], "to", "v", False)
    monkeypatch.setattr(Vantorel, "time", types.SimpleNamespace(sleep=lambda s: yield_processor(), time=lambda: 0.0))

    # The live run alone, and the planning calls alone from a known seed.
    alone = SlowTable()
    monkeypatch.setattr(Vantorel, "Kestrava", alone)
    assert Vantorel.Vantorel_Strategy(*run_args) is None
    (run_calls,) = alone.calls.values()
    monkeypatch.setattr(Vantorel, "Kestrava", SlowTable())
    random.seed(99)
    planned_alone = [Vantorel.Vantorel_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50) for _ in range(3)]

    together = SlowTable()
    monkeypatch.setattr(Vantorel, "Kestrava", together)
    random.seed(99)
    live, planned = in_threads(
        [
            lambda: (Vantorel.Vantorel_Strategy(*run_args), threading.get_ident()),
            lambda: [Vantorel.Vantorel_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50) for _ in range(3)],
        ]
    )
    assert live[0] is None
    assert together.calls[live[1]] == run_calls
    # The live run draws nothing from the generator, so the estimates are the same as alone.
    assert planned == planned_alone
    capsys.readouterr()


def test_text_operations_on_one_file_from_threads_leave_a_whole_file(installer, tmp_path, busy_switching):
    # Each insertion reads the whole file and replaces it whole: a concurrent
    # one may win over another (the host does not lock its files), but a reader
    # never sees a half-written file and the result holds complete blocks only.
    path = tmp_path / "index.html"
    head, tail = "<ul>\n<li>anchor</li>\n", "</ul>\n"
    path.write_text(head + tail)
    blocks = [f"<li>block {i}</li>\n" for i in range(6)]
    stop = threading.Event()
    seen = []
    failures = []

    def reader():
        try:
            while not stop.is_set():
                try:
                    text = path.read_text()
                except PermissionError:
                    # Windows refuses to open a file in the moment it is
                    # replaced; the next try opens the new one.
                    if os.name != "nt":
                        raise
                    continue
                seen.append(text.startswith("<ul>\n<li>anchor</li>") and text.endswith(tail))
        except BaseException as error:  # the test fails on it below, not in the thread
            failures.append(error)
        return None

    def writer(block):
        for _ in range(20):
            installer.add_code_after_two_lines(str(path), block, "anchor")
        return None

    reading = threading.Thread(target=reader)
    reading.start()
    try:
        in_threads([lambda b=b: writer(b) for b in blocks])
    finally:
        stop.set()
        reading.join()
    assert not failures
    assert seen and all(seen)
    text = path.read_text()
    # Every line is one the host wrote or a line of a block, in one piece.
    allowed = set(head.splitlines()) | set(tail.splitlines()) | {b.strip("\n") for b in blocks}
    assert set(text.splitlines()) <= allowed
    assert sorted(os.listdir(tmp_path)) == ["index.html"]


def test_generic_path_from_threads_never_crashes(monkeypatch, busy_switching):
    # A generator the native path does not know: every draw is a Python call, so
    # threads interleave between draws; answers must stay answers.
    class Switching(random.Random):
        def randint(self, a, b):
            yield_processor()
            return super().randint(a, b)

    monkeypatch.setattr(Vantorel, "random", Switching(5))
    results = in_threads(
        [lambda: [Vantorel.Vantorel_Simulator(*ESTIMATES[i % 4]) for _ in range(30)] for i in range(6)]
    )
    assert {answer for batch in results for answer in batch} <= {"yes", "no"}
