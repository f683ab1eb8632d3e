"""No leaks: every exported function, called thousands of times on success and
on each error path, leaves the reference counts of its arguments, the traced
Python memory and the process's resident memory flat. The figures are printed
(run with -s to see them); the tolerances are far below one object per call."""

import functools
import gc
import json
import os
import sys
import tracemalloc
import types
from decimal import Decimal

import pytest
import quiet_host

import Vantorel

# Under the sanitizer runtime freed memory is held back in quarantine, so the
# resident size grows by design; there only the exact figures are asserted.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
if sys.platform == "win32":
    pytest.skip(
        "leaks are measured on Linux: resident memory through /proc and os.sysconf; the reference "
        "handling they check is the same code on Windows",
        allow_module_level=True,
    )
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


class Discard:
    """stdout for the loops: the announcements and the installer's lines go nowhere."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


class Failure(RuntimeError):
    pass


def failing(*args, **kwargs):
    raise Failure("host is down")


class QuietTime:
    sleep = staticmethod(lambda seconds: None)
    time = staticmethod(lambda: 1_000_000.0)


class QuietGraph:
    def __init__(self, *args):
        pass

    def update_graph(self, *args):
        pass

    def keep_alive(self):
        pass

    def run(self):
        pass


# The runs here see 30, a result off every split they bet, and chips of two sizes.
host = functools.partial(
    quiet_host.host, result_check=lambda c, t, i: 30, get_base_units=lambda c, t, cur: [1.0, 500.0]
)


# Threads that earlier tests of the session leave running (a dask cluster's,
# an asyncio loop's, a mail server's) allocate on their own while a loop here
# is measured; only what the calls under test keep should count.
OTHER_THREADS = [
    tracemalloc.Filter(False, pattern)
    for pattern in (
        "*/distributed/*",
        "*/dask/*",
        "*/tornado/*",
        "*/asyncio/*",
        "*/aiosmtpd/*",
        "*/concurrent/*",
        "*/multiprocessing/*",
        "*/threading.py",
        "*/selectors.py",
        "*/socket.py",
        "*/ssl.py",
        "*/queue.py",
        tracemalloc.__file__,
    )
]


def traced_memory():
    """The bytes traced now, less those allocated in the other threads' code."""
    return sum(stat.size for stat in tracemalloc.take_snapshot().filter_traces(OTHER_THREADS).statistics("filename"))


def measure(call, watched, count):
    """Calls `call` `count` times after a warm-up; returns the figures.

    Caches of the interpreter (free lists, the type cache, io buffers) fill
    during the first thousands of calls and then only turn over: memory is
    traced from the first call on, so that a cache entry replaced by another
    counts as no growth, and is judged over the second half of the loop only,
    where a leak grows as much as ever. That half is measured as two quarters:
    a leak grows in each of them, while a cache that grows once (a dict that
    doubles its table) shows in one only."""
    tracemalloc.start()
    try:
        for _ in range(count):
            call()
        gc.collect()
        counts_before = [sys.getrefcount(obj) for obj in watched]
        resident_before = resident_bytes()
        for _ in range(count // 2):
            call()
        gc.collect()
        traced_half = traced_memory()
        quarter = (count - count // 2) // 2
        for _ in range(quarter):
            call()
        gc.collect()
        traced_three_quarters = traced_memory()
        for _ in range(quarter):
            call()
        gc.collect()
        traced_end = traced_memory()
        resident_after = resident_bytes()
        counts_after = [sys.getrefcount(obj) for obj in watched]
    finally:
        tracemalloc.stop()
    return dict(
        count=count,
        counts=list(zip(counts_before, counts_after)),
        resident=(resident_before, resident_after),
        traced=(traced_half, traced_three_quarters, traced_end, quarter),
    )


def expecting(function, args, kwargs, error):
    """The call as the loops make it: a success, or the expected error and no other."""

    def call():
        if error is None:
            function(*args, **kwargs)
            return
        try:
            function(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{function.__name__} did not raise {error.__name__}")

    return call


@pytest.fixture
def strategy(monkeypatch, tmp_path):
    monkeypatch.setattr(Vantorel, "time", QuietTime)
    monkeypatch.setattr(Vantorel, "Live_Graph", types.SimpleNamespace(LiveGraph=QuietGraph))
    monkeypatch.setattr(Vantorel, "Kestrava", host())
    monkeypatch.setattr(sys, "stdout", Discard())
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return lambda **answers: monkeypatch.setattr(Vantorel, "Kestrava", host(**answers))


class File(str):
    """A file of the test's folder, named in the table and resolved when the case runs."""


PAIR = [[(1, 2), (5, 8)], 0]
RUN = ["c", "t", "EUR", 1.0, 100.0, 10.0, 50.0]
SCAN = ["casino", "table", "EUR", 100.0, 100.0, "v", 2, [1, 2], True]

# (case, function, args, kwargs, host answers, expected error, calls)
STRATEGY_CASES = [
    # As many calls as its siblings: a quarter of 1250 was within reach of what the rest of a busy run allocates.
    ("read_data_from_file: success", "read_data_from_file", [File("form")], {}, {}, None, 20000),
    ("read_data_from_file: empty file", "read_data_from_file", [File("empty")], {}, {}, None, 20000),
    ("read_data_from_file: missing file", "read_data_from_file", [File("none")], {}, {}, FileNotFoundError, 20000),
    ("read_data_from_file: wrong type", "read_data_from_file", [1.0], {}, {}, TypeError, 20000),
    ("read_data_from_file: keyword", "read_data_from_file", [], {"file_path": File("form")}, {}, TypeError, 20000),
    ("process_data: success", "process_data", [{"Vantorel_input": "(1,2)"}], {}, {}, None, 20000),
    ("process_data: no get", "process_data", [["x"]], {}, {}, AttributeError, 20000),
    ("process_data: two arguments", "process_data", [{}, {}], {}, {}, TypeError, 20000),
    ("Vantorel_Simulator: success", "Vantorel_Simulator", [1.0, 100.0, 10.0, 50.0], {}, {}, None, 20000),
    ("Vantorel_Simulator: huge ints", "Vantorel_Simulator", [10**20, 10**20, 10, 10**20], {}, {}, None, 20000),
    (
        "Vantorel_Simulator: Decimal",
        "Vantorel_Simulator",
        [Decimal(1), Decimal(100), Decimal(10), Decimal(50)],
        {},
        {},
        None,
        5000,
    ),
    (
        "Vantorel_Simulator: keywords",
        "Vantorel_Simulator",
        [1.0],
        {"initial_balance": 100.0, "goal": 10.0, "max_loss": 50.0},
        {},
        None,
        20000,
    ),
    ("Vantorel_Simulator: wrong type", "Vantorel_Simulator", ["1", 100.0, 10.0, 50.0], {}, {}, TypeError, 20000),
    ("Vantorel_Simulator: missing argument", "Vantorel_Simulator", [1.0, 100.0], {"goal": 10.0}, {}, TypeError, 20000),
    (
        "Vantorel_Simulator: unexpected keyword",
        "Vantorel_Simulator",
        [1.0, 100.0, 10.0, 50.0],
        {"table": 3.0},
        {},
        TypeError,
        20000,
    ),
    (
        "Vantorel_Simulator: multiple values",
        "Vantorel_Simulator",
        [1.0, 100.0, 10.0, 50.0],
        {"base_unit": 2.0},
        {},
        TypeError,
        20000,
    ),
    ("Vantorel_Percentage: success", "Vantorel_Percentage", [1.0, 100.0, 0.0, 50.0], {}, {}, None, 1000),
    ("Vantorel_Percentage: wrong type", "Vantorel_Percentage", [1.0, [1], 0.0, 50.0], {}, {}, TypeError, 20000),
    (
        "Vantorel_Optimal_Base_Unit: success",
        "Vantorel_Optimal_Base_Unit",
        ["c", "t", "EUR", 100.0, 0.0, 50.0],
        {},
        {},
        None,
        10000,
    ),
    (
        "Vantorel_Optimal_Base_Unit: host raises",
        "Vantorel_Optimal_Base_Unit",
        ["c", "t", "EUR", 100.0, 10.0, 50.0],
        {},
        {"get_base_units": failing},
        Failure,
        20000,
    ),
    (
        "Vantorel_Optimal_Base_Unit: empty answer",
        "Vantorel_Optimal_Base_Unit",
        ["c", "t", "EUR", 100.0, 10.0, 50.0],
        {},
        {"get_base_units": lambda c, t, cur: []},
        ValueError,
        20000,
    ),
    ("scan_n_numbers: success", "scan_n_numbers", SCAN, {}, {}, None, 20000),
    ("scan_n_numbers: host raises", "scan_n_numbers", SCAN, {}, {"result_check": failing}, Failure, 20000),
    (
        "scan_n_numbers: wait count of a wrong type",
        "scan_n_numbers",
        SCAN[:6] + [2.0] + SCAN[7:],
        {},
        {},
        TypeError,
        20000,
    ),
    ("Vantorel_Strategy: success", "Vantorel_Strategy", RUN + [PAIR, "to", "v", True], {}, {}, None, 10000),
    ("Vantorel_Strategy: fresh run", "Vantorel_Strategy", RUN + [0, "to", "v", False], {}, {}, None, 8000),
    (
        "Vantorel_Strategy: host raises",
        "Vantorel_Strategy",
        RUN + [PAIR, "to", "v", False],
        {},
        {"save_data": failing},
        Failure,
        10000,
    ),
    ("Vantorel_Strategy: bad number", "Vantorel_Strategy", RUN + [5, "to", "v", False], {}, {}, TypeError, 20000),
    (
        "Vantorel_Strategy: missing form",
        "Vantorel_Strategy",
        RUN + [0, "to", "v", False],
        {},
        {"form": None},
        FileNotFoundError,
        5000,
    ),
]


def own_copy(value, folder):
    """A fresh object of our own for every str, float and list of the table, so
    that its reference count belongs to this test alone."""
    if isinstance(value, File):
        return "".join([str(folder / value)])
    if isinstance(value, str):
        return "".join(["", value, " "])[:-1]
    if isinstance(value, float):
        return float(repr(value))
    if isinstance(value, list):
        return [own_copy(item, folder) for item in value]
    return value


def report(case, figures):
    counts = ", ".join(f"{b}->{a}" for b, a in figures["counts"])
    resident_before, resident_after = figures["resident"]
    traced_half, traced_three_quarters, traced_end, quarter = figures["traced"]
    print(
        f"\n{case}: {figures['count']} calls; argument reference counts {counts}; resident "
        f"{resident_before // 1024} KiB -> {resident_after // 1024} KiB; traced Python memory "
        f"{traced_half} -> {traced_three_quarters} -> {traced_end} bytes over two quarters of {quarter} calls",
        file=sys.__stdout__,
    )


def check_flat(figures):
    for before, after in figures["counts"]:
        assert after == before, figures
    traced_half, traced_three_quarters, traced_end, quarter = figures["traced"]
    # The smallest object leaked once per call would add 16 bytes a call; this
    # would also catch one leaked every other call. A leak grows in both
    # quarters; a one-off growth of a cache in one of them only.
    growths = (traced_three_quarters - traced_half, traced_end - traced_three_quarters)
    assert min(growths) < 8 * quarter, figures
    if not SANITIZED:
        resident_before, resident_after = figures["resident"]
        assert resident_after - resident_before < 4 * 1024 * 1024, figures


@pytest.mark.parametrize(
    "case, name, args, kwargs, answers, error, count", STRATEGY_CASES, ids=[c[0] for c in STRATEGY_CASES]
)
def test_strategy_functions_do_not_leak(strategy, tmp_path, case, name, args, kwargs, answers, error, count):
    (tmp_path / "form").write_text(json.dumps({"Vantorel_input": "(1,2),(5,8)", "wait_vantorel": "2"}))
    (tmp_path / "empty").write_text("")
    args = own_copy(list(args), tmp_path)
    kwargs = {key: own_copy(value, tmp_path) for key, value in kwargs.items()}
    answers = dict(answers)
    form_wanted = answers.pop("form", "present")
    strategy(**answers)
    call = expecting(getattr(Vantorel, name), args, kwargs, error)
    if name == "Vantorel_Strategy" and args[7] == 0:
        # A fresh run reads the form and empties it: the host saves it anew before every run.
        form = tmp_path / "Zephalon_Roulette" / "form_data.txt"
        form.parent.mkdir(exist_ok=True)
        text = json.dumps({"Vantorel_input": "(1,2)", "wait_vantorel": ""})
        run = call

        def call():
            if form_wanted is None:
                form.unlink(missing_ok=True)
            else:
                form.write_text(text)
            run()

    watched = [obj for obj in list(args) + list(kwargs.values()) if not isinstance(obj, (int, bool))]
    watched += [obj for obj in args if isinstance(obj, int) and obj > 2**40]
    figures = measure(call, watched, count)
    report(case, figures)
    check_flat(figures)


INSTALLER_CASES = [
    # (case, function, content, arguments after the path, printed or raised)
    ("insertion: success", "add_code_after_line", "x\nanchor", ["", "anchor"], None),
    ("insertion, two lines: success", "add_code_after_two_lines", "x\nanchor", ["", "anchor"], None),
    ("insertion, three lines: success", "add_code_after_three_lines", "x\nanchor", ["", "anchor"], None),
    ("insertion: anchor not found", "add_code_after_line", "x\n", ["B", "anchor"], None),
    ("insertion: missing file", "add_code_after_line", None, ["B", "anchor"], None),
    ("insertion: block of a wrong type", "add_code_after_two_lines", "anchor\ny\n", [5, "anchor"], None),
    ("insertion: anchor of a wrong type", "add_code_after_three_lines", "anchor\n", ["B", 5], None),
    ("insertion: missing argument", "add_code_after_line", "x\n", ["B"], TypeError),
    ("deletion: success", "delete_blocks_from_html_file", "<div>\n</div>\nx\n", [["nothing"]], None),
    ("deletion: missing file", "delete_blocks_from_js_file", None, [["{"]], FileNotFoundError),
    ("deletion: marker of a wrong type", "delete_blocks_from_js_file", "{\n", [[5]], TypeError),
    ("deletion: unexpected keyword", "delete_blocks_from_html_file", "x\n", [["x"]], "keyword"),
]


@pytest.mark.parametrize("case, name, content, rest, error", INSTALLER_CASES, ids=[c[0] for c in INSTALLER_CASES])
def test_installer_functions_do_not_leak(installer, tmp_path, monkeypatch, case, name, content, rest, error):
    monkeypatch.setattr(sys, "stdout", Discard())
    path = tmp_path / "file.txt"
    if content is not None:
        path.write_text(content)
    args = [own_copy(str(path), tmp_path)] + own_copy(list(rest), tmp_path)
    kwargs = {}
    if error == "keyword":
        kwargs, error = {"markers": ["x"]}, TypeError
    call = expecting(getattr(installer, name), args, kwargs, error)
    # Every success rewrites the file, so these loops are shorter.
    count = 6000 if content is not None and error is None else 10000
    figures = measure(call, [a for a in args if not isinstance(a, int)], count)
    report(case, figures)
    check_flat(figures)
