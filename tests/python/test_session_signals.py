"""The session's stop signals in its own process: a progress row is written
whole whatever signal comes while it is, the stop comes right after the row,
later signals change nothing, and the strategy module hands the stop on as it
got it. The session as a program under these signals: test_session.py."""

import io
import signal
import sys
import weakref
from decimal import Decimal

import pytest
import session_signals
from kestrava_table import SpinRecord
from recording_host import RecordingHost, installed
from session_progress import SpinProgress

import Vantorel

pytestmark = pytest.mark.skipif(
    sys.platform == "win32", reason="Windows delivers Ctrl-C to a console group, not as a signal to one process"
)

RECORD = SpinRecord(7, 17, Decimal("1.30"), Decimal("1.80"), Decimal("10000.50"))


@pytest.fixture
def stop_handlers(monkeypatch):
    """The session's handlers, as the program has them once it plays; the test's own afterwards."""
    monkeypatch.setattr(sys, "unraisablehook", sys.unraisablehook)  # restored after the test
    saved = {signum: signal.getsignal(signum) for signum in session_signals.STOP_SIGNALS}
    for signum in saved:  # as a terminal leaves them, even where the tests run as a background job
        signal.signal(signum, signal.SIG_DFL)
    session_signals.install()
    session_signals.raise_stops()
    try:
        yield
    finally:
        for signum, handler in saved.items():
            signal.signal(signum, handler)


class SignalInTheMiddle(io.StringIO):
    """Output that gets `signals` halfway through the first text written, or in the first flush."""

    def __init__(self, signals, where):
        super().__init__()
        self.signals, self.where = list(signals), where

    def _signal(self):
        while self.signals:
            signal.raise_signal(self.signals.pop(0))

    def write(self, text):
        if self.where == "write":
            half = len(text) // 2
            super().write(text[:half])
            self._signal()
            return half + super().write(text[half:])
        return super().write(text)

    def flush(self):
        if self.where == "flush":
            self._signal()
        super().flush()


@pytest.mark.parametrize("where", ["write", "flush"])
@pytest.mark.parametrize("signals", [["SIGINT"], ["SIGINT", "SIGTERM"]], ids=["one signal", "two signals"])
def test_a_row_is_written_whole_and_the_stop_comes_right_after_it(stop_handlers, where, signals):
    stream = SignalInTheMiddle([getattr(signal, name) for name in signals], where)
    progress = SpinProgress("EUR", Decimal(10000), Decimal(10000), stream=stream, live=False)
    with pytest.raises(session_signals.Stop) as stopped:
        progress(None, RECORD)
    assert stopped.value.signum == signal.SIGINT and not stream.signals
    first = progress.row(RECORD)
    assert stream.getvalue() == first + "\n"
    # After the stop, further signals change nothing: what follows is the session's storing.
    signal.raise_signal(signal.SIGTERM)
    progress(None, RECORD)
    assert stream.getvalue() == first + "\n" + progress.row(RECORD) + "\n"


@pytest.mark.parametrize("by", ["the handler", "the host"])
def test_the_strategy_module_hands_a_stop_on_unchanged(stop_handlers, by):
    """The live run calls the table through Python; a stop raised there reaches the session as it was raised."""
    host = RecordingHost()
    stop = session_signals.Stop(signal.SIGTERM)

    def result_check(casino, table, i):
        if by == "the handler":
            signal.raise_signal(signal.SIGINT)
        raise stop

    host.answer("result_check", result_check)
    with installed(Vantorel, host, scan_n_numbers=host._recorder("scan_n_numbers")):
        with pytest.raises(session_signals.Stop) as caught:
            Vantorel.Vantorel_Strategy(
                "Casino", "Table 7", "EUR", 1, 1000, 20, 3, [[(1, 2)], 2], "a@example.org", "v", False
            )
    if by == "the handler":
        assert type(caught.value) is session_signals.Stop and caught.value.signum == signal.SIGINT
    else:
        assert caught.value is stop
    assert "result_check" in host.names() and not {"save_data", "send_email"} & set(host.names())


class Dropped:
    pass


def drop_with_callback(callback):
    """Runs `callback` as a garbage collection runs a weak reference's: Python drops what it raises."""
    dropped = Dropped()
    reference = weakref.ref(dropped, lambda _: callback())
    del dropped
    return reference


def test_a_stop_that_python_drops_is_raised_at_the_next_safe_point_and_only_there(stop_handlers):
    drop_with_callback(lambda: signal.raise_signal(signal.SIGTERM))
    with pytest.raises(session_signals.Stop) as stopped:
        session_signals.raise_noted()
    assert stopped.value.signum == signal.SIGTERM
    session_signals.raise_noted()  # raised once: nothing noted now
    # Inside a line, the safe point is the line's end.
    stream = io.StringIO()
    progress = SpinProgress("EUR", Decimal(10000), Decimal(10000), stream=stream, live=False)
    session_signals.install()
    session_signals.raise_stops()
    drop_with_callback(lambda: signal.raise_signal(signal.SIGINT))
    with pytest.raises(session_signals.Stop) as stopped:
        progress(None, RECORD)
    assert stopped.value.signum == signal.SIGINT and stream.getvalue() == progress.row(RECORD) + "\n"


def test_a_dropped_stop_after_ignore_and_other_dropped_exceptions_are_left_as_they_were(stop_handlers, monkeypatch):
    seen = []
    monkeypatch.setattr(session_signals, "_unraisablehook", seen.append)  # the hook before the session's
    drop_with_callback(lambda: 1 / 0)
    assert [type(unraisable.exc_value) for unraisable in seen] == [ZeroDivisionError]
    session_signals.ignore()
    drop_with_callback(lambda: session_signals._handler(signal.SIGTERM, None))  # as a last signal came then
    session_signals.raise_noted()
    assert len(seen) == 1


@pytest.mark.parametrize("where", ["import", "weakref"], ids=["in an import", "where Python drops exceptions"])
def test_a_stop_while_the_program_loads_is_noted_and_ends_it_once_it_is_loaded(fresh_python, tmp_path, where):
    # The module the program loads: a stop in the middle of it would leave it half made.
    (tmp_path / "loaded_module.py").write_text(
        "import signal\nsignal.raise_signal(signal.SIGHUP)\nHALF = False\n"
        if where == "import"
        else "import signal, weakref\n"
        "class Dropped:\n    pass\n"
        "dropped = Dropped()\n"
        "reference = weakref.ref(dropped, lambda _: signal.raise_signal(signal.SIGHUP))\n"
        "del dropped\nHALF = False\n"
    )
    completed = fresh_python(
        """
        import signal, session_signals
        for signum in session_signals.STOP_SIGNALS:
            signal.signal(signum, signal.SIG_DFL)
        session_signals.install()
        import loaded_module
        print("loaded", loaded_module.HALF, flush=True)
        session_signals.raise_stops()
        print("not reached")
        """,
        path=[tmp_path],
    )
    assert (completed.returncode, completed.stderr) == (128 + signal.SIGHUP, "")
    assert completed.stdout.splitlines() == [
        "loaded False",
        "Interrupted by SIGHUP before the first spin: nothing was played or stored.",
    ]


def test_a_stop_while_a_held_stretch_runs_comes_once_it_is_done(stop_handlers):
    done = []
    with pytest.raises(session_signals.Stop) as stopped:
        with session_signals.held():
            signal.raise_signal(signal.SIGTERM)
            done.append("the rest of the stretch")
    assert stopped.value.signum == signal.SIGTERM and done == ["the rest of the stretch"]
