"""A recording stand-in for what the strategy module reaches through its namespace.

`RecordingHost` plays the host module `Kestrava`, the `time` module, the
`datetime` class and the `Live_Graph` module at once. Every call lands in one
log, in order:

- `host.log`: (name, *arguments) with every list argument copied as it was at
  the moment of the call, and a trailing dict for keyword arguments;
- `host.calls`: (name, arguments, keywords) with the objects themselves, for
  identity checks.

Answers are scripted per operation with `host.answer(name, ...)`: a constant,
a sequence of answers (`answers(...)`), a function of the arguments, or an
exception to raise (`raising(...)`). `installed(module, host, **more)`
replaces the module's namespace entries for the length of a `with` block and
restores them afterwards.
"""

import contextlib
import datetime as real_datetime
import decimal
import fractions
import types

OPERATIONS = (
    "max_bets",
    "is_light",
    "mute",
    "speak_message",
    "can_I_bet",
    "bet_time_closed",
    "result_check",
    "save_last_results",
    "is_there_a_difference",
    "get_base_units",
    "find_best_combination",
    "click_at_base_unit",
    "click_on_cheval",
    "click_on_black",
    "click_at_undo",
    "click_at_repeat",
    "click_at_double",
    "format_time",
    "save_balance",
    "save_data",
    "send_email",
)


class ScriptExhausted(AssertionError):
    """The code asked an operation more often than the test scripted it."""


class answers:
    """Successive answers of one operation; asking once more fails the run."""

    def __init__(self, *values):
        self.values = list(values)

    def __call__(self, *args, **kwargs):
        if not self.values:
            raise ScriptExhausted("no answer left")
        value = self.values.pop(0)
        if isinstance(value, raising):
            return value()
        return value


class raising:
    """An answer that raises `error` (an instance, raised as that same object)."""

    def __init__(self, error):
        self.error = error

    def __call__(self, *args, **kwargs):
        raise self.error


def _snapshot(value):
    return list(value) if isinstance(value, list) else value


class RecordingHost:
    def __init__(self, *, start_time=1000.0, today=real_datetime.datetime(2026, 3, 5, 9, 30)):
        self.log = []
        self.calls = []
        self.now = start_time
        self.today = today
        self.scripts = {
            "max_bets": lambda casino, table: [1000, 200, 500],
            "is_light": lambda casino, table: False,
            "can_I_bet": lambda casino, table: True,
            "bet_time_closed": lambda casino, table: True,
            "is_there_a_difference": lambda casino, table: True,
            "get_base_units": lambda casino, table, currency: [5, 0.5, 1],
            "find_best_combination": lambda casino, table, currency, amount, version: {amount: 1},
            "format_time": lambda seconds: f"{seconds} s",
        }
        self.kestrava = types.ModuleType("Kestrava")
        for name in OPERATIONS:
            setattr(self.kestrava, name, self._recorder(name))
        self.time = types.SimpleNamespace(
            time=self._recorder("time", self._clock), sleep=self._recorder("sleep", self._sleep)
        )
        host = self

        class datetime:
            @staticmethod
            def now():
                host._record("now", (), {})
                return host.today

        self.datetime = datetime

        class LiveGraph:
            def __init__(self, *args):
                host._record("LiveGraph", args, {})

            def update_graph(self, *args):
                host._record("update_graph", args, {})

            def keep_alive(self):
                host._record("keep_alive", (), {})

            def run(self):
                host._record("run", (), {})

        self.live_graph = types.ModuleType("Live_Graph")
        self.live_graph.LiveGraph = LiveGraph

    def answer(self, name, script):
        """Scripts `name`: a function of the arguments, `answers(...)`, `raising(...)` or a constant."""
        self.scripts[name] = script if callable(script) else (lambda *args, **kwargs: script)

    def _record(self, name, args, kwargs):
        self.calls.append((name, args, kwargs))
        entry = (name, *(_snapshot(a) for a in args))
        self.log.append(entry + ((dict(kwargs),) if kwargs else ()))

    def _recorder(self, name, default=None):
        def operation(*args, **kwargs):
            self._record(name, args, kwargs)
            script = self.scripts.get(name, default)
            return script(*args, **kwargs) if script is not None else None

        operation.__name__ = name
        return operation

    def _clock(self):
        return self.now

    def _sleep(self, seconds):
        self.now += seconds

    def names(self):
        return [entry[0] for entry in self.log]

    def arguments_of(self, name):
        """The arguments objects of every call of `name`, in order."""
        return [args for called, args, _ in self.calls if called == name]


@contextlib.contextmanager
def installed(module, host, **more):
    """Puts the host's stand-ins (and any `more` entries) into the module's namespace."""
    entries = {
        "Kestrava": host.kestrava,
        "time": host.time,
        "datetime": host.datetime,
        "Live_Graph": host.live_graph,
        **more,
    }
    namespace = vars(module)
    saved = {name: namespace[name] for name in entries if name in namespace}
    namespace.update(entries)
    try:
        yield host
    finally:
        for name in entries:
            if name in saved:
                namespace[name] = saved[name]
            else:
                namespace.pop(name, None)


def typed(value):
    """The value with the type of every number, str and container spelled out, for exact comparisons."""
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [typed(v) for v in value])
    if isinstance(value, dict):
        return ("dict", [(typed(k), typed(v)) for k, v in value.items()])
    if isinstance(value, (bool, int, float, str, decimal.Decimal, fractions.Fraction)) or value is None:
        return (type(value).__name__, value)
    return value


def assert_same_log(actual, expected):
    """Equal entry by entry, with equal number types; names the first entry that differs."""
    for index, (got, wanted) in enumerate(zip(actual, expected)):
        assert typed(got) == typed(wanted), f"entry {index}: {got!r} != {wanted!r}"
    assert len(actual) == len(expected), (
        f"{len(actual)} entries, expected {len(expected)}: {actual[len(expected) :] or expected[len(actual) :]!r}"
    )
