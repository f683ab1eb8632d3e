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
import itertools
import os
import platform
import signal
import sys
import threading
from collections.abc import Iterator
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


def interrupted_line(program: str, stop: BaseException) -> str:
    """The one line a command says when a stop signal ended it."""
    return f"{program}: interrupted{stopped_by(stop)}"


# The tokens set in this process, by number: a set token stays in it until it is dropped.
_set_tokens: set[int] = set()
_numbers = itertools.count(1)


class StopToken:
    """A flag for the solves a caller sends out; it crosses to a child process by pickling.

    In the process that made it, `is_set` is true once `set` was called; in
    another process of the same machine (a process pool's worker), once the
    maker has ended or has set it with a marker file made by `share`. On
    another machine nothing of the maker is seen: its executor's own
    cancelling is all there is."""

    def __init__(self) -> None:
        self.owner = os.getpid()
        self.machine = platform.node()
        self.number = next(_numbers)
        self.marker: str | None = None

    def share(self, folder: str) -> None:
        """Lets child processes see the token set: a file in `folder` marks it."""
        self.marker = os.path.join(folder, f"stop-{self.owner}-{self.number}")

    def set(self) -> None:
        _set_tokens.add(self.number)
        if self.marker is not None:
            try:
                with open(self.marker, "x"):
                    pass
            except OSError:
                pass  # the maker's end is seen all the same

    def is_set(self) -> bool:
        if os.getpid() == self.owner:
            return self.number in _set_tokens
        if platform.node() != self.machine:
            return False
        if sys.platform != "win32":  # where os.kill(pid, 0) asks and does not end the process
            try:
                os.kill(self.owner, 0)
            except ProcessLookupError:
                return True  # the process that sent the work is gone: nobody waits for it
            except OSError:
                pass
        return self.marker is not None and os.path.exists(self.marker)

    def close(self) -> None:
        _set_tokens.discard(self.number)
        if self.marker is not None:
            with contextlib.suppress(OSError):
                os.unlink(self.marker)


@contextlib.contextmanager
def solving(token: StopToken | None) -> Iterator[None]:
    """The solves of the calling thread stop (KeyboardInterrupt) once `token` is set."""
    from vantorel_odds import _solver

    if token is None:
        yield
        return
    if token.is_set():
        raise KeyboardInterrupt("the solve was told to stop")
    _solver.set_stop_check(token)
    try:
        yield
    finally:
        _solver.set_stop_check(None)
