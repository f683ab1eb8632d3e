"""A signal during a long exact solve: the solve stops and the handler's exception is the call's.

Each case runs a solve in a child interpreter that takes far longer than the
test waits (the planning chain about ten seconds on 15 threads, the live one,
the ceiling of 60 000 grid points and a run's profile ten seconds or more).
The signal is sent once the solve's thread is seen in the child, and a profile hook in the child reports whether the exception left the
solver's call itself: a call that ran to its end and left the signal to the
interpreter raises the same exception just after it, so the hook, not the
time taken, tells the two apart on any machine; the timeout only bounds a
child that hangs.
"""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest
from conftest import module_search_path

from vantorel_odds import live_odds

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="sends POSIX signals to a child process")

# The child: its solve, the handler of the signal, then the call watched from a profile hook.
CHILD = textwrap.dedent(
    """
    import os, signal, sys, time
    from vantorel_odds import DEFAULT_SPLITS, _solver, ceiling, live_odds, planning_odds
    from vantorel_odds.odds import _holders

    SOLVES = {
        "planning": (_solver.planning, lambda: planning_odds(0.1, 10000, 1000, 5000)),
        "live": (_solver.live, lambda: live_odds(0.01, 3500, 350, 1750, state_budget=10**9)),
        "ceiling": (_solver.ceiling, lambda: ceiling(1000, 100, 500, 0.01)),
        # some 4 s of evolving the spins, far beyond the default work budget
        "profile": (
            _solver.profile,
            lambda: _solver.profile(0.5, 1000, 100, 500, _holders(DEFAULT_SPLITS), 13, 200.0, 3, 10**9, 1e12, 1),
        ),
        # minutes of cut chains and spins on a crew of four threads
        "profile-threads": (
            _solver.profile,
            lambda: _solver.profile(0.1, 1000, 100, 500, _holders(DEFAULT_SPLITS), 13, 200.0, 3, 10**9, 1e14, 4),
        ),
        "short": (_solver.live, lambda: live_odds(0.01, 1000, 100, 500)),
    }
    solver, solve = SOLVES[sys.argv[1]]

    class Stopped(Exception):
        pass

    def raise_stopped(signum, frame):
        raise Stopped(signum)

    handled = []
    handlers = {"default": signal.default_int_handler, "raising": raise_stopped, "quiet": lambda *_: handled.append(1)}
    signal.signal(getattr(signal, sys.argv[2]), handlers[sys.argv[3]])

    def watch(frame, event, arg):
        if arg is solver and event == "c_exception":
            print("the solver raised", flush=True)

    def threads():
        return len(os.listdir("/proc/self/task"))

    before = threads()
    print("threads", before, flush=True)
    sys.setprofile(watch)
    try:
        odds = solve()
    except BaseException as error:
        sys.setprofile(None)
        print("raised", type(error).__name__, flush=True)
        # A joined thread's task can stay listed in /proc for a moment after the join returns;
        # one that was never joined stays for good.
        deadline = time.monotonic() + 10
        while threads() > before and time.monotonic() < deadline:
            time.sleep(0.001)
        print("threads", before, threads(), flush=True)
        print("solves again", live_odds(1, 100, 10, 50).success == live_odds(1, 100, 10, 50).success, flush=True)
        raise
    sys.setprofile(None)
    while not handled:  # a signal sent as the solve ended may still be on its way
        time.sleep(0.01)
    print("handled", len(handled), "success", odds.success.hex(), flush=True)
    """
)


def start(*arguments):
    env = dict(os.environ, PYTHONPATH=module_search_path(host=False))
    return subprocess.Popen(
        [sys.executable, "-c", CHILD, *arguments],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
    )


def signal_child(child, signum, *, once_solving=True):
    """Sends `signum` to the child (once its solve runs on its thread); its output when it has ended.

    The solve's thread exists only inside the solver's call, so a signal sent
    once it is seen cannot be handled before the call has begun."""
    try:
        _, before = child.stdout.readline().split()
        deadline = time.monotonic() + 20  # only a bound for a child that hangs
        while once_solving and len(os.listdir(f"/proc/{child.pid}/task")) <= int(before):
            assert child.poll() is None and time.monotonic() < deadline, "the solve never began"
            time.sleep(0.001)
        child.send_signal(signum)
        stdout, stderr = child.communicate(timeout=20)
    finally:
        child.kill()
        child.wait()
    return stdout.splitlines(), stderr


@pytest.mark.parametrize("solve", ["planning", "live", "ceiling", "profile", "profile-threads"])
@pytest.mark.parametrize(
    "signal_name, handler, raised, status",
    [
        ("SIGINT", "default", "KeyboardInterrupt", -signal.SIGINT),
        ("SIGINT", "raising", "Stopped", 1),
        ("SIGTERM", "raising", "Stopped", 1),
    ],
)
def test_a_signal_stops_the_solve_with_its_handlers_exception(solve, signal_name, handler, raised, status):
    child = start(solve, signal_name, handler)
    lines, stderr = signal_child(child, getattr(signal, signal_name))
    assert lines[0] == "the solver raised", "the solve ran to its end before the signal was handled"
    assert lines[1] == f"raised {raised}", stderr
    _, before, after = lines[2].split()
    assert after == before, "the solve's thread outlived the call"
    assert lines[3] == "solves again True"
    assert stderr.rstrip().splitlines()[-1].startswith(raised if raised != "Stopped" else "Stopped: ")
    assert child.returncode == status, stderr


def test_a_handler_that_raises_nothing_lets_the_solve_end_with_its_answer():
    # Sent as the solve begins: usually handled while it runs, else just before or after it.
    child = start("short", "SIGUSR1", "quiet")
    lines, stderr = signal_child(child, signal.SIGUSR1, once_solving=False)
    assert child.returncode == 0, stderr
    assert lines == ["handled 1 success " + live_odds(0.01, 1000, 100, 500).success.hex()]
