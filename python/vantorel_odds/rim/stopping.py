"""How a command stops: Ctrl-C (SIGINT), SIGTERM and SIGHUP alike, and the solves it runs on other threads.

Each stop signal raises `Stop`, a KeyboardInterrupt that names its signal, so
that whatever lets Ctrl-C through lets the others through as well; the
command says so in one line and ends with the signal's exit status (128 + its
number: 130, 143, 129). After the first stop further signals change nothing,
so that nothing cuts the cleaning up short. A signal that was ignored when the
program started (nohup's SIGHUP, Ctrl-C in a shell's background job) stays
ignored.

Signals reach the main thread alone: a solve on a pool's thread or in a pool's
process cannot see one. `StopToken` is the flag the main thread sets for them:
a solve run under `solving(token)` (on any thread, or in a child process of
the one that made the token) stops at its next check once the token is set,
as a solve on the main thread stops on Ctrl-C, with KeyboardInterrupt.
"""

from __future__ import annotations

import contextlib
import os
import platform
import signal
import sys
import threading
import time
from collections.abc import Callable, Iterator
from types import FrameType
from typing import Any

# The signals that stop a command, of those the platform has (Windows has no SIGHUP).
STOP_SIGNALS: tuple[signal.Signals, ...] = tuple(
    getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name)
)


class Stop(KeyboardInterrupt):
    """A stop signal, raised where the program was when it came."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def signal_of(stop: BaseException) -> int:
    """The signal that stopped the program; SIGINT for a KeyboardInterrupt of the interpreter's own."""
    signum: int = getattr(stop, "signum", signal.SIGINT)
    return signum


def exit_status(stop: BaseException) -> int:
    """128 + the signal's number, as a shell reports a program that a signal ended: 130 for Ctrl-C."""
    return 128 + signal_of(stop)


def stopped_by(stop: BaseException) -> str:
    """The words that follow "interrupted" in a message: none for Ctrl-C, else " by SIGTERM" and so on."""
    return signal_name(signal_of(stop))


def signal_name(signum: int) -> str:
    return "" if signum == signal.SIGINT else f" by {signal.Signals(signum).name}"


class _Raiser:
    """The commands' handler: the first stop raises, later ones are dropped."""

    def __init__(self) -> None:
        self.stopped = False

    def __call__(self, signum: int, frame: FrameType | None) -> None:
        if self.stopped:
            return
        self.stopped = True
        raise Stop(signum)


# The handlers a program had before, by signal, for `restore`.
Handlers = dict[signal.Signals, Any]


def raise_on_stop_signals() -> Handlers:
    """From now on each stop signal raises `Stop` in the main thread (once); the handlers it replaced.

    Outside the main thread, where no handler can be set, nothing changes."""
    replaced: Handlers = {}
    if threading.current_thread() is not threading.main_thread():
        return replaced
    handler = _Raiser()
    for signum in STOP_SIGNALS:
        previous = signal.getsignal(signum)
        if previous is not signal.SIG_IGN:
            signal.signal(signum, handler)
            replaced[signum] = previous
    return replaced


def restore(handlers: Handlers) -> None:
    """Puts back the handlers that `raise_on_stop_signals` replaced."""
    for signum, previous in handlers.items():
        signal.signal(signum, previous if previous is not None else signal.SIG_DFL)


Held = Callable[[], contextlib.AbstractContextManager[None]]


@contextlib.contextmanager
def safe_points() -> Iterator[Held]:
    """Keeps the stop signals' handlers out of the sections run under the `held()` it gives.

    A handler that raises (KeyboardInterrupt, `Stop`) inside the executor's
    own code could leave one of its locks taken, and a pool that waits on it
    for good. Inside `held()` a signal is only noted, and its handler runs as
    the section ends; outside, where the caller waits in a safe place, it runs
    at once. Only handlers of Python's own are held: a signal at its default
    (SIGTERM ends the process) or ignored is left as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield contextlib.nullcontext
        return
    holding = [0]
    noted: list[int] = []
    previous: dict[int, Callable[[int, FrameType | None], Any]] = {}

    def handler(signum: int, frame: FrameType | None) -> None:
        if holding[0]:
            if not noted:
                noted.append(signum)
            return
        previous[signum](signum, frame)

    @contextlib.contextmanager
    def held() -> Iterator[None]:
        holding[0] += 1
        try:
            yield
        finally:
            holding[0] -= 1
            if not holding[0] and noted:
                signum = noted.pop()
                previous[signum](signum, None)

    for signum in STOP_SIGNALS:
        current = signal.getsignal(signum)
        if callable(current):
            previous[signum] = current
            signal.signal(signum, handler)
    try:
        yield held
    finally:
        for held_signal, handling in previous.items():
            signal.signal(held_signal, handling)


def interrupted_line(program: str, stop: BaseException) -> str:
    """The one line a command says when a stop signal ended it."""
    return f"{program}: interrupted{stopped_by(stop)}"


class StopToken:
    """A flag for the solves a caller sends out; it crosses to a child process by pickling.

    In the process that made it, `is_set` is true once `set` was called; in
    another process of the same machine (a process pool's worker), once the
    maker has ended or has set it with a marker file in the folder given to
    `share`. On another machine nothing of the maker is seen: its executor's
    own cancelling is all there is."""

    def __init__(self) -> None:
        self.owner = os.getpid()
        self.machine = platform.node()
        self.marker: str | None = None
        self._set = False
        self._child: bool | None = None  # in another process: whether the maker is its parent

    def share(self, folder: str) -> None:
        """Lets other processes see the token set: a file in `folder` (the caller's to remove) marks it."""
        self.marker = os.path.join(folder, "stop")

    def set(self) -> None:
        self._set = True
        if self.marker is not None:
            try:
                with open(self.marker, "x"):
                    pass
            except OSError:
                pass  # the maker's end is seen all the same

    def is_set(self) -> bool:
        if os.getpid() == self.owner:
            return self._set
        if platform.node() != self.machine:
            return False
        if self._maker_gone():
            return True  # nobody waits for the answer
        return self.marker is not None and os.path.exists(self.marker)

    def _maker_gone(self) -> bool:
        if sys.platform == "win32":  # where os.kill(pid, 0) would end the process, not ask about it
            return False
        if self._child is None:
            self._child = os.getppid() == self.owner
        if self._child:
            return os.getppid() != self.owner  # a pool's worker is handed to another parent when its maker ends
        try:
            os.kill(self.owner, 0)
        except ProcessLookupError:
            return True
        except OSError:
            pass
        return False

    def __getstate__(self) -> dict[str, object]:
        state = dict(self.__dict__)
        state["_child"] = None  # found out anew in each process
        return state


_watched_maker: int | None = None


def _end_with_maker(token: StopToken) -> None:
    """In a pool's worker process: ends the process when the process that made the pool ends.

    Such a worker waits for work from a pipe that its siblings keep open, so
    it would wait for good, however its maker ended (SIGTERM, SIGKILL)."""
    global _watched_maker
    if _watched_maker is not None or sys.platform == "win32" or os.getpid() == token.owner:
        return
    if os.getppid() != token.owner:
        return  # not the maker's child (a cluster's worker): its own supervisor ends it
    _watched_maker = token.owner

    def watch() -> None:
        while os.getppid() == token.owner:
            time.sleep(0.1)
        os._exit(1)

    threading.Thread(target=watch, name="vantorel-odds maker watch", daemon=True).start()


@contextlib.contextmanager
def solving(token: StopToken | None) -> Iterator[None]:
    """The solves of the calling thread stop (KeyboardInterrupt) once `token` is set.

    In a process pool's worker the process also ends once the caller's process has."""
    from vantorel_odds import _solver

    if token is None:
        yield
        return
    _end_with_maker(token)
    if token.is_set():
        raise KeyboardInterrupt("the solve was told to stop")
    _solver.set_stop_check(token)
    try:
        yield
    finally:
        _solver.set_stop_check(None)
