"""Vantorel_Strategy against a recording host: the calls it makes, in order,
with their values, number types and object identities, and what ends a run."""

import gc
import json
import os
import sys
from decimal import Decimal

import pytest
import reference_run
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from recording_host import RecordingHost, answers, assert_same_log, installed, raising

import Vantorel

# Made at run time so that `is` really tells the caller's objects apart.
CASINO = "".join(["Zin", "ara"])
TABLE = "".join(["Table ", "7"])
CURRENCY = "".join(["E", "UR"])
TO_ADDR = "player@example.org"
VERSION = object()
DEFAULT_SPLITS = reference_run.DEFAULT_SPLITS
NINE_SPLITS = [(1, 2), (3, 5), (6, 9), (10, 11), (13, 14), (16, 17), (19, 20), (22, 23), (25, 26)]


@pytest.fixture(autouse=True)
def default_sender(monkeypatch):
    monkeypatch.delenv("VANTOREL_SENDER_ADDRESS", raising=False)


@pytest.fixture
def host():
    return RecordingHost()


def play(host, number, *, base_unit=1, initial_balance=1000, goal=500, max_loss=100, live=False, **entries):
    entries.setdefault("scan_n_numbers", host._recorder("scan_n_numbers"))
    with installed(Vantorel, host, **entries):
        return Vantorel.Vantorel_Strategy(
            CASINO, TABLE, CURRENCY, base_unit, initial_balance, goal, max_loss, number, TO_ADDR, VERSION, live
        )


def outcome_record(host):
    ((record,),) = host.arguments_of("save_data")
    return record


# --- the worked example of the betting cycle -----------------------------------


def fresh_bet(balance, splits=DEFAULT_SPLITS, amount=1.0):
    entries = []
    for n, m in splits:
        entries += [
            ("find_best_combination", CASINO, TABLE, CURRENCY, amount, VERSION),
            ("click_at_base_unit", CASINO, TABLE, CURRENCY, amount, balance, 1000, VERSION),
            ("click_on_cheval", CASINO, TABLE, n, m),
            ("sleep", 0.05),
        ]
    return entries


PROGRESSION = [
    ("click_at_repeat", CASINO, TABLE, 1000, VERSION),
    ("sleep", 0.5),
    ("click_at_double", CASINO, TABLE, 1000, VERSION),
    ("sleep", 0.3),
]
READ = [
    ("bet_time_closed", CASINO, TABLE),
    ("sleep", 0.2),
    ("can_I_bet", CASINO, TABLE),
    ("result_check", CASINO, TABLE, 1),
]


def cycle_start(xs, ys, stake):
    return [("can_I_bet", CASINO, TABLE), ("update_graph", "Vantorel", xs, ys, stake), ("keep_alive",)]


def test_worked_example_is_played_call_by_call(host):
    winning = [n for pair in DEFAULT_SPLITS for n in pair]
    host.answer("result_check", answers(0, 0, 1, 0, 0))
    host.answer("time", answers(1000.0, 1059.9))
    assert play(host, [DEFAULT_SPLITS, 2], live=True) is None

    def observation(balance, just_start):
        return [("scan_n_numbers", CASINO, TABLE, CURRENCY, balance, 1000, VERSION, 2, winning, just_start)]

    expected = [
        ("time",),
        ("max_bets", CASINO, TABLE),
        ("is_light", CASINO, TABLE),
        ("LiveGraph", "Live Stats", "Vantorel", "assets/Kestrava_logo.ico", 1000),
        ("update_graph", "Vantorel", [0], [1000], 0),
        ("keep_alive",),
    ]
    # First stake 13 (balance 987), a loss.
    expected += cycle_start([0], [1000], 13) + observation(1000, True) + fresh_bet(1000) + READ
    # Stake 26 (balance 961), a loss.
    expected += cycle_start([0, 1], [1000, 987], 26) + PROGRESSION + READ
    # Stake 52 (balance 909), a win in one split paying 72.
    expected += cycle_start([0, 1, 2], [1000, 987, 961], 52) + PROGRESSION + READ
    # Back to 13, waiting for misses again (balance 968), a loss.
    expected += cycle_start([0, 1, 2, 3], [1000, 987, 961, 981.0], 13) + observation(981.0, 0) + fresh_bet(981.0) + READ
    # Stake 26 (balance 942), a loss: 52 more would break the loss limit of 900.
    expected += cycle_start([0, 1, 2, 3, 4], [1000, 987, 961, 981.0, 968.0], 26) + PROGRESSION + READ
    spins = [0, 1, 2, 3, 4, 5]
    balances = [1000, 987, 961, 981.0, 968.0, 942.0]
    expected += [
        ("update_graph", "Vantorel", spins, balances, 0),
        ("keep_alive",),
        ("time",),
        ("format_time", 59),
        ("now",),
        ("save_balance", spins),
        ("save_balance", balances),
        ("save_data", ["05/03/2026", CASINO, "Vantorel", 1, 1000, 500, 942.0, "Lost", "59 s"]),
        (
            "send_email",
            CASINO,
            TABLE,
            TO_ADDR,
            "Lost",
            CURRENCY,
            1,
            1000,
            942.0,
            500,
            "59 s",
            "Vantorel",
            {"from_addr": "support@vantorel.example"},
        ),
        ("run",),
    ]
    assert_same_log(host.log, expected)


def test_the_run_hands_on_the_callers_objects_and_its_own_lists(host):
    host.answer("result_check", answers(0, 0, 1, 0, 0))
    play(host, [DEFAULT_SPLITS, 2], live=True)
    for name, args, _ in host.calls:
        if name in (
            "max_bets",
            "is_light",
            "can_I_bet",
            "find_best_combination",
            "click_at_base_unit",
            "click_on_cheval",
            "click_at_repeat",
            "click_at_double",
            "bet_time_closed",
            "result_check",
            "scan_n_numbers",
            "send_email",
        ):
            assert args[0] is CASINO and args[1] is TABLE, name
        if name in ("find_best_combination", "click_at_base_unit", "scan_n_numbers"):
            assert args[2] is CURRENCY, name
        if name in (
            "find_best_combination",
            "click_at_base_unit",
            "click_at_repeat",
            "click_at_double",
            "scan_n_numbers",
        ):
            assert VERSION in [a for a in args if a is VERSION], name
    graphs = host.arguments_of("update_graph")[1:]
    spins, balances = host.arguments_of("save_balance")
    assert all(xs is spins[0] and ys is balances[0] for _, xs, ys, _ in graphs)
    observed = [args[7] for args in host.arguments_of("scan_n_numbers")]
    assert observed[0] is observed[1] and observed[0] == [n for pair in DEFAULT_SPLITS for n in pair]
    assert outcome_record(host)[1] is CASINO


# --- stop rules and outcomes ----------------------------------------------------


@pytest.mark.parametrize(
    "splits, base_unit, goal, max_loss, limits, results, balances, outcome",
    [
        # A goal of 0 or less stops before any cycle.
        (DEFAULT_SPLITS, 1, 0, 100, [1000, 200], [], [1000], "Won"),
        (DEFAULT_SPLITS, 1, -5, 100, [1000, 200], [], [1000], "Won"),
        # A first stake above the loss limit, a base unit above the split limit.
        (DEFAULT_SPLITS, 1, 50, 12, [1000, 200], [], [1000], "Tied"),
        (DEFAULT_SPLITS, 2, 50, 100, [1000, 1.5], [], [1000], "Tied"),
        # A win that reaches the goal.
        ([(1, 2)], 1, 10, 100, [1000, 200], [2], [1000, 1017.0], "Won"),
        # Two splits hold the 2: it pays twice.
        ([(1, 2), (2, 3)], 1, 30, 100, [1000, 200], [2], [1000, 1034.0], "Won"),
        # The loss limit ends a losing streak; a 0 is a loss for the default splits.
        ([(1, 2)], 1, 50, 4, [1000, 200], [0, 0], [1000, 999, 997], "Lost"),
        # Stopped at the loss limit, back at the start balance.
        (NINE_SPLITS, 1, 100, 10, [1000, 200], [1, 0], [1000, 1009.0, 1000.0], "Tied"),
        # Stopped at the split limit: above or at the start balance.
        ([(1, 2)], 1, 50, 100, [1000, 2], [0, 0], [1000, 999, 997], "Table Limit"),
        (NINE_SPLITS, 1, 100, 100, [1000, 1], [1, 0], [1000, 1009.0, 1000.0], "Tied"),
    ],
)
def test_stop_rules_and_outcomes(host, splits, base_unit, goal, max_loss, limits, results, balances, outcome):
    host.answer("max_bets", limits)
    host.answer("result_check", answers(*results))
    play(host, [splits, 0], base_unit=base_unit, goal=goal, max_loss=max_loss)
    spins, saved_balances = host.arguments_of("save_balance")
    assert_same_log([spins[0], saved_balances[0]], [list(range(len(balances))), balances])
    record = outcome_record(host)
    assert record[7] == outcome and record[6] == balances[-1]
    assert host.arguments_of("send_email")[0][3] == outcome
    if not results:
        assert "can_I_bet" not in host.names()


def test_stake_doubles_after_each_loss_with_python_number_types(host):
    host.answer("result_check", answers(0, 0, 0))
    host.answer("max_bets", [1000, 200])
    play(host, [[(1, 2), (5, 8)], 0], base_unit=0.1, initial_balance=100.005, goal=50, max_loss=1.5)
    stakes = [args[3] for args in host.arguments_of("find_best_combination")]
    graphs = [args[3] for args in host.calls if args[0] == "update_graph"]
    assert_same_log([stakes], [[0.1, 0.1]])
    _, balances = host.arguments_of("save_balance")
    # round(100.005, 2) is 100.0 (the double lies below the tie); then 0.2, 0.4 and 0.8 are booked.
    assert_same_log([balances[0]], [[100.0, 99.8, 99.4, 98.6]])
    assert graphs == []
    record = outcome_record(host)
    assert record[3] == 0.1 and record[7] == "Lost"


def test_decimal_money_stays_decimal(host):
    host.answer("result_check", answers(2))
    host.answer("max_bets", [1000, 200])
    play(host, [[(1, 2)], 0], base_unit=Decimal("0.5"), initial_balance=Decimal("100"), goal=5, max_loss=10)
    _, balances = host.arguments_of("save_balance")
    assert_same_log([balances[0]], [[Decimal("100"), Decimal("108.50")]])


def test_cycles_that_read_no_result(host):
    """can_I_bet false at step 1, then a cycle ending after betting closed, then one ending after the pause."""
    host.answer("can_I_bet", answers(False, True, False, True, True))
    host.answer("bet_time_closed", answers(False, True, True))
    host.answer("result_check", answers(2))
    play(host, [[(1, 2)], 3], goal=14, live=True)
    booked = [("update_graph", "Vantorel", [0], [1000], 0), ("keep_alive",)]
    closed = ("bet_time_closed", CASINO, TABLE)
    observe = [("scan_n_numbers", CASINO, TABLE, CURRENCY, 999, 1000, VERSION, 3, [1, 2], 0)]
    place = fresh_bet(999, [(1, 2)])
    expected = [
        ("time",),
        ("max_bets", CASINO, TABLE),
        ("is_light", CASINO, TABLE),
        ("LiveGraph", "Live Stats", "Vantorel", "assets/Kestrava_logo.ico", 1000),
    ] + booked
    # Nothing placed, no point recorded, the stake booked anyway; betting never closed.
    expected += [("can_I_bet", CASINO, TABLE), closed]
    # Placed (still a fresh bet, still waiting for misses), closed, but not open again.
    expected += cycle_start([0], [999], 1) + observe + place + [closed, ("sleep", 0.2), ("can_I_bet", CASINO, TABLE)]
    # The same spin index again, the same kind of bet; the 2 wins 18.
    expected += (
        cycle_start([0, 0], [999, 998], 1)
        + [("scan_n_numbers", CASINO, TABLE, CURRENCY, 998, 1000, VERSION, 3, [1, 2], 0)]
        + fresh_bet(998, [(1, 2)])
        + READ
    )
    assert_same_log(host.log[: len(expected)], expected)
    _, balances = host.arguments_of("save_balance")
    assert_same_log([balances[0]], [[999, 998, 1015.0]])
    assert host.arguments_of("save_balance")[0][0] == [0, 0, 1]


def test_light_table_is_muted_once_and_told_twice_once(host):
    host.answer("is_light", answers(True, True, True, False))
    play(host, [DEFAULT_SPLITS, 0], goal=0)
    assert host.log[:9] == [
        ("time",),
        ("max_bets", CASINO, TABLE),
        ("is_light", CASINO, TABLE),
        ("mute", CASINO, TABLE),
        ("speak_message",),
        ("sleep", 7),
        ("speak_message",),
        ("is_light", CASINO, TABLE),
        ("is_light", CASINO, TABLE),
    ]
    assert host.log[9] == ("is_light", CASINO, TABLE) and type(host.log[5][1]) is int


@pytest.mark.parametrize("started, ended, seconds", [(1000.0, 1059.9, 59), (5, 5, 0), (10.0, 9.5, 0)])
def test_duration_is_truncated_whole_seconds(host, started, ended, seconds):
    host.answer("time", answers(started, ended))
    play(host, [DEFAULT_SPLITS, 0], goal=0)
    assert_same_log(host.arguments_of("format_time"), [(seconds,)])


def test_date_and_sender_address_setting(host, monkeypatch):
    import datetime

    host.today = datetime.datetime(2031, 11, 25, 23, 59)
    monkeypatch.setenv("VANTOREL_SENDER_ADDRESS", "desk@casino-tools.example")
    play(host, [DEFAULT_SPLITS, 0], goal=0)
    assert outcome_record(host)[0] == "25/11/2031"
    assert host.calls[-1][2] == {"from_addr": "desk@casino-tools.example"}
    monkeypatch.setenv("VANTOREL_SENDER_ADDRESS", "")
    play(host, [DEFAULT_SPLITS, 0], goal=0)
    assert host.calls[-1][2] == {"from_addr": "support@vantorel.example"}


class OsWithEnviron:
    """The real os module, but with an environ of the test's own."""

    def __init__(self, environ):
        self.environ = environ

    def __getattr__(self, name):
        return getattr(os, name)


@pytest.mark.parametrize(
    "environ, sender",
    [
        ({"VANTOREL_SENDER_ADDRESS": "kasse-m\u00fcller@casino.example"}, "kasse-m\u00fcller@casino.example"),
        ({"VANTOREL_SENDER_ADDRESS": ""}, "support@vantorel.example"),
        ({}, "support@vantorel.example"),
    ],
    ids=["set, beyond ASCII", "empty", "unset"],
)
def test_sender_address_is_read_through_the_namespace_os_environ(host, monkeypatch, environ, sender):
    # Python code reads os.environ through the module's `os` when the mail is
    # sent; the process environment (what getenv sees) plays no part.
    monkeypatch.setenv("VANTOREL_SENDER_ADDRESS", "process-environment@wrong.example")
    monkeypatch.setattr(Vantorel, "os", OsWithEnviron(environ))
    play(host, [DEFAULT_SPLITS, 0], goal=0)
    assert host.calls[-1][2] == {"from_addr": sender}


# --- set-up from the strategy form ----------------------------------------------


@pytest.fixture
def form(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    path = tmp_path / "Zephalon_Roulette" / "form_data.txt"
    path.parent.mkdir()

    def save(**fields):
        path.write_text(json.dumps(fields))
        return path

    return save


def first_bet_splits(host):
    return [args[2:] for args in host.arguments_of("click_on_cheval")]


@pytest.mark.parametrize(
    "fields, splits",
    [
        ({"Vantorel_input": ""}, DEFAULT_SPLITS),
        ({"Vantorel_input": " "}, DEFAULT_SPLITS),
        ({}, DEFAULT_SPLITS),
        ({"Vantorel_input": False}, DEFAULT_SPLITS),
        ({"Vantorel_input": "(1,2),(2,3)"}, [(1, 2), (2, 3)]),
        ({"Vantorel_input": "(5, 8)"}, [(5, 8)]),
        ({"Vantorel_input": "  (0,3) ,(36,33)"}, [(0, 3), (36, 33)]),
        # A value that is no text goes through format(): the list [5, 8] reads as the one split (5, 8).
        ({"Vantorel_input": [5, 8]}, [(5, 8)]),
    ],
)
def test_form_split_text(host, form, fields, splits):
    path = form(**fields)
    host.answer("result_check", answers(splits[0][0]))
    play(host, 0, goal=1)
    assert first_bet_splits(host) == splits
    assert path.read_text() == ""


@pytest.mark.parametrize(
    "wait, scan_times, process_data_calls",
    [
        ("3", 3, 3),
        (" 4 ", 4, 3),
        (2, 2, 3),
        (2.9, 2, 3),
        ("", 0, 2),
        (0, 0, 2),
        (None, 0, 2),
        (" ", 0, 2),
    ],
)
def test_form_wait_count(host, form, wait, scan_times, process_data_calls):
    form(Vantorel_input="(1,2),(2,3)", wait_vantorel=wait)
    host.answer("result_check", answers(2))
    original = Vantorel.process_data
    asked = []

    def process_data(data):
        asked.append(data)
        return original(data)

    play(host, 0.0, goal=1, process_data=process_data)
    observed = host.arguments_of("scan_n_numbers")
    if scan_times:
        (args,) = observed
        assert_same_log([args[6:]], [(scan_times, [1, 2, 2, 3], True)])
    else:
        assert observed == []
    assert len(asked) == process_data_calls
    assert all(data is asked[0] for data in asked)


def test_start_time_is_taken_once_the_form_has_arrived(host, form, tmp_path):
    path = form()
    path.write_text("")

    def sleep(seconds):
        host._record("sleep", (seconds,), {})
        path.write_text(json.dumps({"Vantorel_input": "(5,8)"}))

    host.time.sleep = sleep
    play(host, False, goal=0)
    assert host.log[:3] == [("sleep", 0.1), ("time",), ("max_bets", CASINO, TABLE)]
    assert path.read_text() == json.dumps({"Vantorel_input": "(5,8)"})


def test_number_given_as_a_pair_is_used_unchanged(host, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    wait = 3
    pair = ([(5, 8)], wait)
    host.answer("result_check", answers(5))
    play(host, pair, goal=1)
    (args,) = host.arguments_of("scan_n_numbers")
    assert args[6] is wait and args[7] == [5, 8]
    assert first_bet_splits(host) == [(5, 8)]


@pytest.mark.parametrize(
    "fields, error, reached",
    [
        ({"Vantorel_input": "(1,2"}, SyntaxError, []),
        ({"Vantorel_input": "abc"}, ValueError, []),
        ({"Vantorel_input": "(1,2)", "wait_vantorel": "2.5"}, ValueError, []),
        ({"Vantorel_input": "(1,2)", "wait_vantorel": "three"}, ValueError, []),
        # 1,2 is the list [1, 2]: a split that is no pair fails once the limits are read.
        ({"Vantorel_input": "1,2"}, TypeError, ["max_bets"]),
        ({"Vantorel_input": 12}, TypeError, ["max_bets"]),
    ],
)
def test_bad_form_values_end_the_run_before_any_bet(host, form, fields, error, reached):
    form(**fields)
    with pytest.raises(error):
        play(host, 0)
    assert [name for name in host.names() if name not in ("time", "sleep")] == reached


# --- errors and interrupts --------------------------------------------------------


class HostFailure(Exception):
    pass


FAILURE = HostFailure("the table went away")


@pytest.mark.parametrize(
    "name, script, error",
    [
        ("max_bets", raising(FAILURE), FAILURE),
        ("max_bets", [5], IndexError),
        ("can_I_bet", raising(FAILURE), FAILURE),
        ("find_best_combination", [(1, 1)], AttributeError),
        ("find_best_combination", {1: 1.0}, TypeError),
        ("find_best_combination", {1: "2"}, TypeError),
        ("find_best_combination", raising(FAILURE), FAILURE),
        ("click_on_cheval", raising(KeyboardInterrupt()), KeyboardInterrupt),
        ("sleep", raising(KeyboardInterrupt()), KeyboardInterrupt),
        ("bet_time_closed", raising(FAILURE), FAILURE),
        ("result_check", raising(FAILURE), FAILURE),
        ("scan_n_numbers", raising(FAILURE), FAILURE),
        ("format_time", raising(FAILURE), FAILURE),
    ],
)
def test_errors_reach_the_caller_and_nothing_is_saved(host, name, script, error):
    entries = {}
    if name == "scan_n_numbers":
        entries["scan_n_numbers"] = script
    elif name == "sleep":
        host.time.sleep = script
    else:
        host.answer(name, script)
    host.answer("result_check", host.scripts.get("result_check") if name == "result_check" else answers(0, 0))
    with pytest.raises(Exception if isinstance(error, Exception) else error) as caught:
        play(host, [[(1, 2)], 2], goal=20, max_loss=3, **entries)
    if isinstance(error, Exception):
        assert caught.value is error
    assert not {"save_balance", "save_data", "send_email", "run"} & set(host.names())


@pytest.mark.parametrize("number", [5, None, 1.5])
def test_number_that_is_neither_zero_nor_indexable(host, number):
    with pytest.raises(TypeError):
        play(host, number)
    assert host.log == []


def test_empty_split_list_divides_by_zero_before_any_cycle(host):
    with pytest.raises(ZeroDivisionError):
        play(host, [[], 2])
    assert host.names() == ["time", "max_bets", "is_light"]


@pytest.mark.parametrize(
    "failing, called",
    [
        ("save_balance", ["save_balance"]),
        ("save_data", ["save_balance", "save_balance", "save_data"]),
        ("send_email", ["save_balance", "save_balance", "save_data", "send_email"]),
    ],
)
def test_each_reporting_step_needs_the_one_before(host, failing, called):
    host.answer(failing, raising(FAILURE))
    with pytest.raises(HostFailure):
        play(host, [DEFAULT_SPLITS, 0], goal=0, live=True)
    reporting = [n for n in host.names() if n in ("save_balance", "save_data", "send_email", "run")]
    assert reporting == called


class Strange:
    def __eq__(self, other):
        raise HostFailure("no comparison")

    __hash__ = None


@pytest.mark.parametrize(
    "result, outcome", [([1, 2], "Lost"), (None, "Lost"), ("1", "Lost"), (1.0, "Won"), (True, "Won")]
)
def test_odd_results_are_compared_by_equality(host, result, outcome):
    host.answer("result_check", answers(result, result))
    play(host, [[(1, 2)], 0], goal=10, max_loss=3)
    assert outcome_record(host)[7] == outcome


def test_a_result_that_cannot_be_compared_ends_the_run(host):
    host.answer("result_check", Strange())
    with pytest.raises(HostFailure):
        play(host, [[(1, 2)], 0])
    assert "save_data" not in host.names()


def test_live_switch_whose_truth_changes_fails_like_an_unassigned_local(host):
    class Flicker:
        seen = 0

        def __bool__(self):
            Flicker.seen += 1
            return Flicker.seen > 1

    with installed(Vantorel, host):
        with pytest.raises(UnboundLocalError):
            Vantorel.Vantorel_Strategy(
                CASINO, TABLE, CURRENCY, 1, 1000, 0, 100, [DEFAULT_SPLITS, 0], TO_ADDR, VERSION, Flicker()
            )


def test_an_interrupt_ends_a_wait_that_runs_no_python_code(fresh_python):
    """The light-table wait polls the host; an is_light written in C must not hide Ctrl-C."""
    completed = fresh_python("""
        import signal, types, Vantorel
        host = types.SimpleNamespace(max_bets=max, is_light=max, mute=max, speak_message=dict)
        Vantorel.Kestrava = host
        Vantorel.time = types.SimpleNamespace(time=abs(0).__float__, sleep=abs)
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            Vantorel.Vantorel_Strategy("ab", "cd", "c", 1, 1000, 10, 100, [[(1, 2)], 0], "d", "e", False)
        except KeyboardInterrupt:
            print("interrupted")
    """)
    assert completed.stdout == "interrupted\n", completed.stderr


# --- references ---------------------------------------------------------------------


def test_many_runs_keep_no_reference(host):
    class Money(float):
        pass

    values = [object(), object(), object(), Money(1), Money(1000), Money(50), Money(30), object(), object()]
    casino, table, currency, base_unit, initial_balance, goal, max_loss, to_addr, version = values
    # A wait count beyond the interpreter's shared small ints, whose counts other code moves.
    pair = [[(1, 2), (3, 4)], 1002]
    host.answer("result_check", lambda c, t, i: [0, 1][len(host.log) % 2])

    def runs(count):
        for _ in range(count):
            host.log.clear()
            host.calls.clear()
            with installed(Vantorel, host, scan_n_numbers=host._recorder("scan_n_numbers")):
                Vantorel.Vantorel_Strategy(
                    casino, table, currency, base_unit, initial_balance, goal, max_loss, pair, to_addr, version, True
                )
        host.log.clear()
        host.calls.clear()

    runs(300)
    gc.collect()
    counts = [sys.getrefcount(v) for v in values + pair]
    growth = []
    for _ in range(4):
        blocks = sys.getallocatedblocks()
        runs(300)
        gc.collect()
        growth.append(sys.getallocatedblocks() - blocks)
    assert [sys.getrefcount(v) for v in values + pair] == counts
    if sys.getallocatedblocks() == 0:
        pytest.skip("this allocator does not count its blocks (PYTHONMALLOC=malloc)")
    # The interpreter's caches and free lists settle after a while; one object
    # lost per run would add 300 blocks or more in every batch.
    assert min(growth) < 150, growth


# --- the stand-in host ----------------------------------------------------------------


def test_a_run_against_the_stand_in_host_plays_to_its_end(fresh_python, tmp_path):
    completed = fresh_python(
        f"""
        import Kestrava, Vantorel

        class Clock:
            now = 1_000_000.0
            def time(self):
                return self.now
            def sleep(self, seconds):
                self.now += seconds

        clock = Clock()
        Vantorel.time = clock
        if hasattr(Kestrava, "configure"):
            Kestrava.configure(clock=clock, data_path={str(tmp_path)!r}, seed=11)
        print(Vantorel.Vantorel_Strategy("Zinara", "Table 7", "USD", 1, 1000, 30, 100,
                                         [[(1, 2), (5, 8), (17, 20)], 2], "player@example.org", "1.0", False))
        print("ended")
    """,
        env={"APPDATA": str(tmp_path)},
    )
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == ["None", "ended"]


# --- the same runs in plain Python ------------------------------------------------------

MONEY = st.one_of(
    st.fixed_dictionaries(
        {
            "base_unit": st.sampled_from([1, 2, 5, 0.1, 0.25, 0.5, 1.5, 0.3]),
            "initial_balance": st.sampled_from([100, 1000, 99.99, 250.5, 1000.005]),
        }
    ),
    st.fixed_dictionaries(
        {
            "base_unit": st.sampled_from([Decimal("0.5"), Decimal("0.10"), Decimal("2")]),
            "initial_balance": st.sampled_from([Decimal("300"), Decimal("99.99")]),
        }
    ),
)
LIMITS = st.sampled_from([100, 300, 1000, 250.5, 2000, 25, 0, -1])
MOSTLY_TRUE = st.lists(st.sampled_from([True, True, True, False]), max_size=40)


def chips_of(kind):
    """The host's chip combination for an amount, in a few shapes."""
    if kind == "one":
        return lambda casino, table, currency, amount, version: {amount: 1}
    if kind == "halves":
        return lambda casino, table, currency, amount, version: {amount / 2: 2}
    return lambda casino, table, currency, amount, version: {1: int(amount), 0.5: 0, 0.1: 3}


def falling_back(values, then):
    values = list(values)
    return lambda *args: values.pop(0) if values else then


scenarios = st.builds(
    lambda money, rest: {**money, **rest},
    MONEY,
    st.fixed_dictionaries(
        {
            "casino": st.sampled_from(["Zinara", "Stake_us"]),
            "splits": st.lists(st.tuples(st.integers(0, 36), st.integers(0, 36)), min_size=1, max_size=4),
            "scan_times": st.integers(0, 3),
            "goal": LIMITS,
            "max_loss": LIMITS,
            "max_split": st.sampled_from([1000, 64, 8, 2.5, 1]),
            "chips": st.sampled_from(["one", "halves", "mixed"]),
            "live": st.booleans(),
            "light": st.lists(st.booleans(), max_size=4),
            "results": st.lists(st.integers(0, 36), max_size=60),
            "can_bet": MOSTLY_TRUE,
            "closed": MOSTLY_TRUE,
            "difference": MOSTLY_TRUE,
        }
    ),
)


def recorded_run(implementation, scenario):
    host = RecordingHost()
    host.answer("max_bets", [1000, scenario["max_split"]])
    host.answer("is_light", falling_back(scenario["light"], False))
    host.answer("result_check", answers(*scenario["results"]))
    # Every run ends: at a stop rule, or when the scripted results run out.
    host.answer("can_I_bet", falling_back(scenario["can_bet"], True))
    host.answer("bet_time_closed", falling_back(scenario["closed"], True))
    host.answer("is_there_a_difference", falling_back(scenario["difference"], True))
    host.answer("find_best_combination", chips_of(scenario["chips"]))
    with installed(implementation, host):
        try:
            implementation.Vantorel_Strategy(
                scenario["casino"],
                TABLE,
                CURRENCY,
                scenario["base_unit"],
                scenario["initial_balance"],
                scenario["goal"],
                scenario["max_loss"],
                [scenario["splits"], scenario["scan_times"]],
                TO_ADDR,
                VERSION,
                scenario["live"],
            )
            ending = None
        except Exception as error:
            ending = (type(error), str(error))
    return host.log, ending


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(scenarios)
def test_runs_match_the_plain_python_form(scenario):
    native_log, native_ending = recorded_run(Vantorel, scenario)
    reference_log, reference_ending = recorded_run(reference_run, scenario)
    assert native_ending == reference_ending
    assert_same_log(native_log, reference_log)
