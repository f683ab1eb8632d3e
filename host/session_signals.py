"""How a session stops on a signal: Ctrl-C (SIGINT), SIGTERM and SIGHUP alike.

Each of them stops a session as Ctrl-C does. The handler raises `Stop`, a
KeyboardInterrupt that names its signal, so that whatever lets Ctrl-C through
(the strategy module, the table, its clock) lets the others through as well,
and the session stores the table's book of the run as an interrupted run.

- Until `raise_stops` is called the program has nothing to keep: a stop while
  it loads is noted, and `raise_stops` ends it with one line and the signal's
  exit status. Raised in the middle of an import, a stop could be taken by an
  extension module (or the interpreter's import of one) for a failure of its
  own and lost, or leave it half made; the loading takes well under a second.
- Inside `held()`, the loading of the chart library later on, a stop is noted
  the same way and raised once the block is done.
- Inside `whole()`, the writing of one line of output, a signal is only noted:
  the interpreter retries the write the signal cut short, and the stop is
  raised as soon as the line is out, so that no line is ever cut in two.
- After the first stop, and from `ignore` on, further signals change nothing:
  nothing cuts short the storing of a stopped run or the end of a finished one.
- Where Python drops an exception (a garbage-collection or weak-reference
  callback, a __del__), a stop raised there would be lost: the interpreter
  hands it to sys.unraisablehook, which notes it instead, and the next safe
  point raises it (`raise_noted`: the end of a line of output, the next table
  operation, the end of the run; `raise_stops` for a stop while loading).

A signal that was ignored when the program started (nohup's SIGHUP, Ctrl-C in
a shell's background job) stays ignored. One that was blocked (as
scripts/session.sh holds them while the interpreter starts) is let through
once the handlers are in place, so that one sent meanwhile comes then.
"""

import contextlib
import signal
import sys
import threading
from collections.abc import Iterator
from types import FrameType

# The signals that stop a session, of those the platform has (Windows has no SIGHUP).
STOP_SIGNALS: tuple[signal.Signals, ...] = tuple(
    getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name)
)

NOTHING_PLAYED = "before the first spin: nothing was played or stored."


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
    """The words that follow "Interrupted" in a summary: none for Ctrl-C, else " by SIGTERM" and so on."""
    return _by(signal_of(stop))


def _by(signum: int) -> str:
    return "" if signum == signal.SIGINT else f" by {signal.Signals(signum).name}"


class _Handler:
    def __init__(self) -> None:
        self.starting = True
        self.holding = 0  # how deep in whole() the program is
        self.noted: int | None = None  # a stop to raise at the next safe point
        self.stopped = False
        self.ignoring = False
        self.said = False  # the line of a stop while loading is out

    def __call__(self, signum: int, frame: FrameType | None) -> None:
        if self.stopped:
            return
        if self.holding or self.starting:
            self.noted = self.noted or signum
            return
        self.stopped = True
        raise self.stop(signum)

    def stop(self, signum: int) -> BaseException:
        """What a stop raises: Stop, or while the program loads its exit with one line."""
        if not self.starting:
            return Stop(signum)
        if not self.said:
            self.said = True
            # The output's guard (the package's rim) tells a line this stop cut short between its text and its
            # newline; the package itself is not imported here, before the handlers are in place.
            if getattr(sys.stdout, "at_line_start", True) is False:
                print(flush=True)
            print(f"Interrupted{_by(signum)} {NOTHING_PLAYED}", flush=True)
        return _StopWhileLoading(signum)

    def dropped(self, stop: BaseException | None) -> bool:
        """Notes a stop of ours that Python dropped; False for any other exception."""
        if not isinstance(stop, (Stop, _StopWhileLoading)):
            return False
        if not self.ignoring:
            self.stopped = False
            self.noted = self.noted or stop.signum
        return True

    def raise_noted(self) -> None:
        if self.holding or self.noted is None or self.ignoring:
            return
        signum, self.noted = self.noted, None
        self.stopped = True
        raise self.stop(signum)


class _StopWhileLoading(SystemExit):
    def __init__(self, signum: int) -> None:
        super().__init__(128 + signum)
        self.signum = signum


_handler = _Handler()
_installed: list[signal.Signals] = []
_unraisablehook = sys.unraisablehook  # the hook before ours, for every other exception Python drops


def _on_unraisable(unraisable: "sys.UnraisableHookArgs") -> None:
    if not _handler.dropped(unraisable.exc_value):
        _unraisablehook(unraisable)


def _in_main_thread() -> bool:
    return threading.current_thread() is threading.main_thread()


def install() -> None:
    """Handles the stop signals from now on (a stop while loading ends the program at `raise_stops`)."""
    global _handler, _unraisablehook
    _handler = _Handler()
    _installed.clear()
    if not _in_main_thread():
        return
    if sys.unraisablehook is not _on_unraisable:
        _unraisablehook, sys.unraisablehook = sys.unraisablehook, _on_unraisable
    for signum in STOP_SIGNALS:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, _handler)
            _installed.append(signum)
    if _installed and hasattr(signal, "pthread_sigmask"):
        # A launcher may hold them (blocked, kept pending) while the interpreter starts: one that came
        # meanwhile comes now, to the handler.
        signal.pthread_sigmask(signal.SIG_UNBLOCK, _installed)


def raise_stops() -> None:
    """From now on a stop raises `Stop` where the program is, for it to store what it played.

    A stop noted while the program loaded ends it here, as it would have there."""
    _handler.raise_noted()
    _handler.starting = False


def raise_noted() -> None:
    """A safe point: raises the stop noted where it could not be raised, if any."""
    _handler.raise_noted()


def ignore() -> None:
    """Ignores the stop signals from now on; a stop noted and not yet raised is dropped."""
    _handler.stopped = True
    _handler.ignoring = True
    _handler.noted = None
    if _in_main_thread():
        for signum in _installed:
            signal.signal(signum, signal.SIG_IGN)


@contextlib.contextmanager
def held() -> Iterator[None]:
    """A stretch that a stop must not cut (the loading of extension modules): it is raised once it is done."""
    with whole():
        yield


@contextlib.contextmanager
def whole() -> Iterator[None]:
    """The writing of one line: a stop that comes meanwhile is raised once the line is out."""
    handler = _handler
    handler.holding += 1
    try:
        yield
    finally:
        handler.holding -= 1
        handler.raise_noted()
