"""The rim every command goes through: files written whole and never over what is not a regular file,
an output that is closed, gone or full, stop signals, and solves on pools stopped with their caller.

The tests of signals and processes wait for a readiness line or state (a solve's own thread seen in
/proc) before they signal; their timeouts only bound a child that hangs."""

import importlib
import os
import signal
import stat
import subprocess
import sys
import textwrap
import time

import data_folder
import pytest
from conftest import HOST_DIR, module_search_path

from vantorel_odds import _solver, cli, frontier_cli
from vantorel_odds.rim import files, output

frontier_module = importlib.import_module("vantorel_odds.frontier")  # the module, not its function

POSIX = sys.platform != "win32"
posix_only = pytest.mark.skipif(not POSIX, reason="FIFOs, devices, POSIX signals and /proc")


def child_env():
    return dict(os.environ, PYTHONPATH=module_search_path())


def no_solving(monkeypatch):
    def refuse(*args, **kwargs):
        raise AssertionError("solved before the options were checked")

    for name in ("live", "planning", "ceiling"):
        monkeypatch.setattr(_solver, name, refuse)


# Files -----------------------------------------------------------------------------------------------------


def a_fifo(folder):
    path = folder / "plot.png"
    os.mkfifo(path)
    return path


def a_folder(folder):
    path = folder / "plot.png"
    path.mkdir()
    return path


def a_device(folder):
    """A node of the null device of our own: a writer that replaced it would harm nothing but the test's folder."""
    if os.geteuid() != 0:
        pytest.skip("only root makes device nodes (the tests run as root in CI)")
    path = folder / "plot.png"
    os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    return path


def a_link_to_the_null_device(folder):
    path = folder / "plot.png"
    path.symlink_to(os.devnull)
    return path


def a_link_to_a_fifo(folder):
    os.mkfifo(folder / "pipe")
    path = folder / "plot.png"
    path.symlink_to(folder / "pipe")
    return path


def shape(path):
    """What must not change of a target: its kind, its identity and (for a device) its number."""
    link, resolved = os.lstat(path), os.stat(path)
    return (link.st_mode, link.st_ino, resolved.st_mode, resolved.st_ino, resolved.st_rdev)


TARGETS = [a_fifo, a_folder, a_device, a_link_to_the_null_device, a_link_to_a_fifo]


@posix_only
@pytest.mark.parametrize("make", TARGETS)
def test_a_target_that_is_not_a_regular_file_is_refused_and_left_as_it_was(tmp_path, make):
    target = make(tmp_path)
    before, listing = shape(target), sorted(os.listdir(tmp_path))
    written = []
    for content in (b"new content", written.append):
        with pytest.raises(files.NotRegularFile, match="not a regular file"):
            files.write_whole(target, content)
    with pytest.raises(OSError, match="not a regular file"):  # the host's files: the same writer
        data_folder.write_whole(target, b"new content")
    assert written == [] and shape(target) == before  # refused before anything was written
    assert sorted(os.listdir(tmp_path)) == listing  # no temporary file left


@posix_only
def test_a_symbolic_link_has_the_file_it_points_to_written_whole(tmp_path):
    (tmp_path / "real").mkdir()
    pointed = tmp_path / "real" / "odds.png"
    pointed.write_bytes(b"old")
    link = tmp_path / "odds.png"
    link.symlink_to(pointed)
    files.write_whole(link, lambda handle: handle.write(b"new"))
    assert link.is_symlink() and pointed.read_bytes() == b"new"
    assert os.listdir(tmp_path / "real") == ["odds.png"]
    dangling = tmp_path / "dangling.png"
    dangling.symlink_to(tmp_path / "real" / "made.png")
    files.write_whole(dangling, b"made")
    assert dangling.is_symlink() and (tmp_path / "real" / "made.png").read_bytes() == b"made"


@posix_only
@pytest.mark.parametrize(
    "make, kind", [(a_fifo, "a FIFO"), (a_link_to_the_null_device, "a character device")], ids=["fifo", "link"]
)
@pytest.mark.parametrize(
    "command, program",
    [(["--chips", "5"], "vantorel-odds"), (["frontier", "--chips", "5"], "vantorel-odds frontier")],
)
def test_a_plot_onto_what_is_not_a_regular_file_is_refused_in_one_line_before_any_solve(
    tmp_path, monkeypatch, capsys, make, kind, command, program
):
    pytest.importorskip("matplotlib")
    target = make(tmp_path)
    before = shape(target)
    no_solving(monkeypatch)
    with pytest.raises(SystemExit) as ended:  # argparse's refusal, as for every bad option
        cli.main([*command, "--plot", str(target)])
    assert ended.value.code == 2
    stdout, stderr = capsys.readouterr()
    assert stdout == ""
    lines = stderr.splitlines()
    assert lines[0].startswith("usage: ")
    assert [line for line in lines if ": error: " in line] == lines[-1:]
    assert lines[-1] == f"{program}: error: argument --plot: {target} is {kind}, not a regular file"
    assert shape(target) == before


@posix_only
def test_a_plot_named_after_a_device_is_refused_rather_than_given_a_suffix(tmp_path, monkeypatch, capsys):
    # A name without a suffix gets .png, but one that names a device (/dev/full) is the user's mistake.
    pytest.importorskip("matplotlib")
    no_solving(monkeypatch)
    with pytest.raises(SystemExit) as ended:
        cli.main(["--chips", "5", "--plot", "/dev/null"])
    assert ended.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == (
        "vantorel-odds: error: argument --plot: /dev/null is a character device, not a regular file"
    )
    assert not os.path.lexists("/dev/null.png")


def test_the_frontier_plot_is_written_whole_through_the_one_writer(tmp_path, monkeypatch, capsys):
    pytest.importorskip("matplotlib")
    writes = []
    real = files.write_whole
    monkeypatch.setattr(files, "write_whole", lambda path, content: writes.append(path) or real(path, content))
    plot = tmp_path / "frontier.png"
    assert frontier_cli.main(["--goals", "10", "--max-losses", "50", "--chips", "5", "--plot", str(plot)]) == 0
    assert writes == [plot] and plot.read_bytes().startswith(b"\x89PNG")
    assert os.listdir(tmp_path) == ["frontier.png"]


# The output: closed, its reader gone, a full device ---------------------------------------------------------


@pytest.mark.parametrize(
    "written, stop_after_text",
    [("Storage: ./data\n", False), ("Storage: ./data", True), ("", False)],
)
def test_a_line_that_a_stop_cut_short_is_ended_before_the_next(monkeypatch, written, stop_after_text):
    # print() writes a line's text and its newline apart; a stop between them must not run two lines together.
    import io

    stream = io.StringIO()
    guarded = output.GuardedOutput(stream, raising=False)
    monkeypatch.setattr(sys, "stdout", guarded)
    guarded.write(written)
    output.begin_line()
    print("Interrupted before the first spin")
    assert stream.getvalue() == written + ("\n" if stop_after_text else "") + "Interrupted before the first spin\n"


COMMANDS = {
    "vantorel-odds": ([sys.executable, "-m", "vantorel_odds", "--chips", "5"], "vantorel-odds"),
    "frontier": (
        [sys.executable, "-m", "vantorel_odds", "frontier", "--goals", "10", "--max-losses", "50", "--chips", "5"],
        "vantorel-odds frontier",
    ),
    "session": (
        [sys.executable, str(HOST_DIR / "session.py"), "--seed", "7", "--no-live-stats", "--data-dir", "{data}"],
        "session.py",
    ),
}


def run_with_stdout(arguments, stdout, tmp_path):
    arguments = [part.replace("{data}", str(tmp_path / "data")) for part in arguments]
    return subprocess.run(
        arguments, stdout=stdout, stderr=subprocess.PIPE, text=True, env=child_env(), cwd=tmp_path, timeout=300
    )


def stored_runs(tmp_path):
    import sqlite3

    databases = list((tmp_path / "data").glob("*/kestrava_runs.sqlite3"))
    assert len(databases) == 1
    with sqlite3.connect(databases[0]) as database:
        return database.execute("SELECT COUNT(*) FROM runs").fetchone()[0]


@posix_only
@pytest.mark.parametrize("command", list(COMMANDS))
@pytest.mark.parametrize("output", ["closed", "full", "reader gone"])
def test_an_output_that_cannot_be_written_is_said_in_one_line_and_a_played_run_is_stored(tmp_path, command, output):
    arguments, program = COMMANDS[command]
    if output == "closed":
        # The child starts with its standard output closed, as after `>&-`.
        arguments = [part.replace("{data}", str(tmp_path / "data")) for part in arguments]
        completed = subprocess.run(
            arguments,
            stderr=subprocess.PIPE,
            text=True,
            env=child_env(),
            cwd=tmp_path,
            timeout=300,
            preexec_fn=lambda: os.close(1),
        )
        line = f"{program}: cannot write the standard output: it is closed"
    elif output == "full":
        with open("/dev/full", "w") as full:
            completed = run_with_stdout(arguments, full, tmp_path)
        line = f"{program}: cannot write the standard output: No space left on device"
    else:
        reader, writer = os.pipe()
        os.close(reader)  # gone before the first line: every write meets a closed pipe
        try:
            completed = run_with_stdout(arguments, writer, tmp_path)
        finally:
            os.close(writer)
        line = None  # as `| head` expects: nothing said
    assert completed.returncode == 1, completed.stderr
    assert completed.stderr.splitlines() == ([line] if line else []), completed.stderr
    if command == "session":
        assert stored_runs(tmp_path) == 1


# Stop signals and solves on pools ---------------------------------------------------------------------------

# A frontier whose two ceilings each take many seconds: a stop that waits for a running solve is seen.
CLI_FRONTIER = ["frontier", "--goals", "99", "--max-losses", "900", "--chips", "0.01,0.02", "--splits", "(1,2)"]


def threads(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except FileNotFoundError:
        return 0


def running(pid):
    """Whether the process exists and is no zombie."""
    try:
        with open(f"/proc/{pid}/stat") as status:
            return status.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def stop_signals_as_a_terminal_sends_them():
    # A shell's background job starts with Ctrl-C ignored, nohup with SIGHUP: the child gets them all.
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


def start(arguments, **options):
    return subprocess.Popen(
        arguments,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=child_env(),
        preexec_fn=stop_signals_as_a_terminal_sends_them,
        **options,
    )


@posix_only
@pytest.mark.parametrize("signal_name, status", [("SIGINT", 130), ("SIGTERM", 143), ("SIGHUP", 129)])
def test_a_stop_signal_ends_the_frontier_command_at_once_with_one_line(signal_name, status):
    child = start([sys.executable, "-m", "vantorel_odds", *CLI_FRONTIER, "--workers", "2"])
    try:
        # Ready once a solve runs on a pool thread: the main thread, two pool threads and a solve's own.
        while threads(child.pid) < 4:
            assert child.poll() is None, child.stderr.read()
        child.send_signal(getattr(signal, signal_name))
        stdout, stderr = child.communicate(timeout=10)  # a ceiling left to run takes far longer
    finally:
        child.kill()
        child.wait()
    by = "" if signal_name == "SIGINT" else f" by {signal_name}"
    assert (child.returncode, stderr, stdout) == (status, f"vantorel-odds frontier: interrupted{by}\n", "")


HELD = textwrap.dedent(
    """
    import sys
    from vantorel_odds import _solver
    from vantorel_odds.cli import main

    def held(*args, **kwargs):
        print("solving", file=sys.stderr, flush=True)
        sys.stdin.readline()

    _solver.live = held
    raise SystemExit(main(["--chips", "5"]))
    """
)


@posix_only
@pytest.mark.parametrize("signal_name, status", [("SIGTERM", 143), ("SIGHUP", 129)])
def test_sigterm_and_sighup_end_the_odds_command_with_one_line(signal_name, status):
    child = start([sys.executable, "-c", HELD], stdin=subprocess.PIPE)
    try:
        assert child.stderr.readline() == "solving\n"
        child.send_signal(getattr(signal, signal_name))
        stdout, stderr = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, stderr) == (status, f"vantorel-odds: interrupted by {signal_name}\n")
    assert "%" not in stdout


# A frontier on an executor, in a script that does nothing about signals; it says "solving" (and the
# pool's worker processes) once a solve's own thread runs in this process, or in each worker.
POOL_SCRIPT = textwrap.dedent(
    """
    import linecache, os, signal, sys, threading
    from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
    from vantorel_odds import frontier

    def threads(pid):
        try:
            return len(os.listdir(f"/proc/{pid}/task"))
        except FileNotFoundError:
            return 0

    def waiting():
        frame = sys._current_frames().get(threading.main_thread().ident)
        return frame is not None and "ended.get(" in linecache.getline(frame.f_code.co_filename, frame.f_lineno)

    def watch(pool, base):
        while True:
            if not isinstance(pool, ProcessPoolExecutor):
                if threads(os.getpid()) >= base + 3:  # the pool's two threads and a solve's own
                    if kind == "own, to another thread":
                        # The signal reaches this thread while the main one waits for a solve's end: only the
                        # handler is left pending, and nothing interrupts the wait.
                        while not waiting():
                            pass
                        signal.pthread_kill(threading.get_ident(), signal.SIGINT)
                    print("solving", flush=True)
                    return
            elif len(pool._processes) == 2 and all(threads(pid) >= 2 for pid in list(pool._processes)):
                print("solving", *pool._processes, flush=True)  # in both workers, each on a ceiling
                return

    def run(pool):
        threading.Thread(target=watch, args=(pool, threads(os.getpid()) + 1), daemon=True).start()
        try:
            # Two ceilings of half a million grid points: minutes each.
            frontier(1000, goals=[4000], max_losses=[1000], base_units=[0.01, 0.02], split_lists=["(1,2)"],
                     grid_limit=10**6, executor=pool, workers=2)
        except KeyboardInterrupt:
            print("interrupted", flush=True)

    kind = sys.argv[1]
    if kind.startswith("own"):
        run(None)
    else:
        with (ThreadPoolExecutor if kind == "threads" else ProcessPoolExecutor)(2) as pool:
            run(pool)
    print("ended", flush=True)
    """
)


@posix_only
@pytest.mark.parametrize(
    "kind, signal_name",
    [
        ("own", "SIGINT"),
        ("own, to another thread", "SIGINT"),
        ("threads", "SIGINT"),
        ("processes", "SIGINT"),
        ("processes", "SIGTERM"),
    ],
)
def test_a_stopped_frontier_stops_its_running_solves_and_leaves_no_worker(kind, signal_name):
    child = start([sys.executable, "-c", POOL_SCRIPT, kind])
    workers = []
    try:
        line = child.stdout.readline()
        assert line.startswith("solving"), child.stderr.read()
        workers = [int(pid) for pid in line.split()[1:]]
        if kind != "own, to another thread":  # that one the child sends itself
            child.send_signal(getattr(signal, signal_name))
        child.wait(timeout=20)  # a running solve left to its end takes minutes
        lines = child.stdout.read().splitlines()
    finally:
        child.kill()
        child.wait()
        for pid in workers:  # a test that fails leaves nothing running either
            if running(pid):
                os.kill(pid, signal.SIGKILL)
    if signal_name == "SIGINT":
        assert (child.returncode, lines) == (0, ["interrupted", "ended"])
        assert not [pid for pid in workers if running(pid)]  # the pool joined them on the way out
    else:  # the script ends at once, as a script without handlers does; its workers follow
        assert child.returncode == -signal.SIGTERM
        assert [pid for pid in workers if not gone(pid)] == []


def gone(pid):
    """Whether the process ends (or is a zombie) within 20 seconds, a bound for one that stays."""
    deadline = time.monotonic() + 20
    while running(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


# The size of a request, bounded before any work ---------------------------------------------------------


def test_a_frontier_beyond_what_the_ceiling_solves_is_refused_before_any_solve(monkeypatch):
    no_solving(monkeypatch)
    with pytest.raises(ValueError, match=r"1010001 points of 0\.01, more than the 1000001 a ceiling is solved on"):
        frontier_module.frontier(1000, goals=[10000], max_losses=[100], base_units=[0.01], grid_limit=2**62)
    with pytest.raises(ValueError, match=r"1010001 points of 0\.01, more than the 1000001"):
        frontier_module.ceiling(1000, 10000, 100, 0.01, grid_limit=2**62)


def test_a_frontier_of_too_many_settings_is_refused_in_one_line_before_any_solve(monkeypatch, capsys):
    no_solving(monkeypatch)
    many = ",".join(str(value) for value in range(1, 401))
    assert cli.main(["frontier", "--goals", many, "--max-losses", many, "--chips", "1,5"]) == 2
    stdout, stderr = capsys.readouterr()
    assert stdout == ""
    assert stderr.splitlines() == [
        "vantorel-odds frontier: the frontier has 1600000 settings (400 goals x 400 loss limits x 2 chips x "
        "5 split lists) and up to 1600000 ceilings, 3200000 solves in all, more than the 100000 one call solves: "
        "ask for fewer settings"
    ]


def test_the_frontier_counts_the_processors_this_process_may_use(monkeypatch):
    sizes = []

    class Recorded(frontier_module.ThreadPoolExecutor):
        def __init__(self, max_workers=None, **kwargs):
            sizes.append(max_workers)
            super().__init__(max_workers=max_workers, **kwargs)

    monkeypatch.setattr(frontier_module, "ThreadPoolExecutor", Recorded)
    monkeypatch.setattr(os, "cpu_count", lambda: 64)
    if hasattr(os, "sched_getaffinity"):
        monkeypatch.setattr(os, "sched_getaffinity", lambda pid: {0, 1, 2})
        expected = 3
    else:
        expected = 64
    frontier_module.frontier(1000, goals=[10], max_losses=[50], base_units=[5], split_lists=["(1,2)"])
    assert sizes == [expected]
