"""scan_n_numbers against a recording host: what it reads, when it clicks the
chip on black, and when it lets the run go on. Every case runs against the
module and against its plain-Python twin (the `twin` fixture)."""

import pytest
from recording_host import RecordingHost, answers, assert_same_log, installed, raising

CASINO = "".join(["Zin", "ara"])
STAKE = "".join(["Stake", "_us"])
TABLE = "".join(["Table ", "7"])
CURRENCY = "".join(["E", "UR"])
VERSION = object()
BALANCE, INITIAL = 987.5, 1000


@pytest.fixture
def host():
    return RecordingHost()


def observe(twin, host, *, casino=CASINO, scan_times=3, categories=(1, 2, 3), just_start=True):
    with installed(twin, host):
        return twin.scan_n_numbers(
            casino, TABLE, CURRENCY, BALANCE, INITIAL, VERSION, scan_times, list(categories), just_start
        )


def pass_start(casino=CASINO):
    return [("can_I_bet", casino, TABLE), ("is_there_a_difference", casino, TABLE)]


def read(i=1, casino=CASINO):
    return [("result_check", casino, TABLE, i)]


CHIP_ON_BLACK = [
    ("get_base_units", CASINO, TABLE, CURRENCY),
    ("click_at_base_unit", CASINO, TABLE, CURRENCY, 0.5, BALANCE, INITIAL, VERSION),
    ("click_on_black", CASINO, TABLE),
    ("sleep", 0.1),
    ("click_at_undo", CASINO, TABLE, BALANCE, INITIAL),
]
PASS_END = CHIP_ON_BLACK + [("bet_time_closed", CASINO, TABLE)]
START = [("save_last_results", CASINO, TABLE)]


def test_latest_results_all_misses_end_the_first_pass(twin, host):
    host.answer("result_check", answers(7, 0, 19))
    assert observe(twin, host) is None
    assert_same_log(host.log, START + pass_start() + read(1) + read(2) + read(3))


def test_back_reading_stops_at_the_latest_hit(twin, host):
    # Latest first: 7, 0 and 19 missed, then 5 hit; two more misses make five.
    host.answer("result_check", answers(7, 0, 19, 5, 8, 9))
    observe(twin, host, scan_times=5, categories=[5, 6])
    assert_same_log(
        host.log,
        START
        + pass_start()
        + read(1)
        + read(2)
        + read(3)
        + read(4)
        + PASS_END
        + pass_start()
        + read()
        + PASS_END
        + pass_start()
        + read(),
    )


def test_a_hit_as_the_latest_result_starts_from_nothing(twin, host):
    host.answer("result_check", answers(2, 9, 10))
    observe(twin, host, scan_times=2)
    assert_same_log(
        host.log, START + pass_start() + read(1) + PASS_END + pass_start() + read() + PASS_END + pass_start() + read()
    )


def test_hits_while_waiting_reset_the_run_of_misses(twin, host):
    # miss, miss, hit (the 2, twice in the categories), miss, miss, miss.
    host.answer("result_check", answers(8, 9, 2, 10, 11, 12))
    observe(twin, host, just_start=0, categories=[1, 2, 2])
    waiting = pass_start() + read() + PASS_END
    assert_same_log(host.log, START + waiting * 5 + pass_start() + read())


@pytest.mark.parametrize(
    "just_start, back_reads",
    [
        (True, True),
        (1, True),
        (1.0, True),
        (0, False),
        (False, False),
        (None, False),
    ],
)
def test_first_pass_reading_follows_equality_with_true(twin, host, just_start, back_reads):
    host.answer("result_check", answers(7, 8, 9))
    observe(twin, host, just_start=just_start)
    if back_reads:
        expected = START + pass_start() + read(1) + read(2) + read(3)
    else:
        expected = START + (pass_start() + read() + PASS_END) * 2 + pass_start() + read()
    assert_same_log(host.log, expected)


def test_stake_us_reads_only_new_results_and_never_clicks(twin, host):
    host.answer("is_there_a_difference", answers(False, False, [0], "", 1))
    host.answer("result_check", answers(7, 8, 9))
    observe(twin, host, casino=STAKE, scan_times=3)
    closed = [("bet_time_closed", STAKE, TABLE)]
    saved = [("save_last_results", STAKE, TABLE)]
    expected = saved + pass_start(STAKE) + read(casino=STAKE) + closed  # the first pass reads the latest
    expected += pass_start(STAKE) + closed  # no new result
    expected += pass_start(STAKE) + saved + read(casino=STAKE) + closed  # a truthy answer
    expected += pass_start(STAKE) + closed  # a falsy one
    expected += pass_start(STAKE) + saved + read(casino=STAKE)
    assert_same_log(host.log, expected)


def test_stake_us_first_pass_with_a_hit_counts_nothing(twin, host):
    host.answer("is_there_a_difference", answers(True, True))
    host.answer("result_check", answers(1, 9))
    observe(twin, host, casino=STAKE, scan_times=1, just_start=1)
    saved = [("save_last_results", STAKE, TABLE)]
    assert_same_log(
        host.log,
        saved
        + pass_start(STAKE)
        + saved
        + read(casino=STAKE)
        + [("bet_time_closed", STAKE, TABLE)]
        + pass_start(STAKE)
        + saved
        + read(casino=STAKE),
    )


class LooksLikeStake:
    """A site value that the comparison with the text "Stake_us" accepts."""

    def __eq__(self, other):
        return other == "Stake_us"

    __hash__ = object.__hash__


def test_the_site_test_is_equality_with_the_text(twin, host):
    site = LooksLikeStake()
    host.answer("result_check", answers(8))
    observe(twin, host, casino=site, scan_times=1)
    assert [entry[0] for entry in host.log] == [
        "save_last_results",
        "can_I_bet",
        "is_there_a_difference",
        "save_last_results",
        "result_check",
    ]
    assert all(args[0] is site for _, args, _ in host.calls)


@pytest.mark.parametrize(
    "just_start, results, expected_reads",
    [
        # A back-reading with nothing to read returns at once.
        (True, [], []),
        # Otherwise only a pass that leaves the run of misses empty ends it.
        (0, [8, 2], [1, 1]),
    ],
)
def test_wait_count_zero(twin, host, just_start, results, expected_reads):
    host.answer("result_check", answers(*results))
    observe(twin, host, scan_times=0, just_start=just_start)
    assert [args[2] for args in host.arguments_of("result_check")] == expected_reads


@pytest.mark.parametrize(
    "scan_times, categories, chips, error",
    [
        (3, [7], [], ValueError),  # min() of no chips, once the pass goes on waiting
        (3.0, [1], [1], TypeError),  # no range of positions for a float
        ("3", [1], [1], TypeError),
        (3, 5, [1], TypeError),  # no membership test
    ],
)
def test_bad_values_raise_the_interpreters_error(twin, host, scan_times, categories, chips, error):
    host.answer("get_base_units", chips)
    host.answer("result_check", answers(7, 8))
    with installed(twin, host):
        with pytest.raises(error):
            twin.scan_n_numbers(CASINO, TABLE, CURRENCY, BALANCE, INITIAL, VERSION, scan_times, categories, True)


class HostFailure(Exception):
    pass


@pytest.mark.parametrize(
    "operation, error",
    [
        ("save_last_results", HostFailure("gone")),
        ("can_I_bet", HostFailure("gone")),
        ("result_check", HostFailure("gone")),
        ("click_on_black", HostFailure("gone")),
        ("bet_time_closed", KeyboardInterrupt()),
        ("sleep", KeyboardInterrupt()),
    ],
)
def test_host_errors_and_interrupts_reach_the_caller(twin, host, operation, error):
    if operation == "sleep":
        host.time.sleep = raising(error)
    else:
        host.answer(operation, raising(error))
    if operation != "result_check":
        host.answer("result_check", answers(1, 1))
    with pytest.raises(type(error)) as caught:
        observe(twin, host)
    assert caught.value is error


def test_an_interrupt_ends_a_wait_that_runs_no_python_code(fresh_python):
    """At Stake_us without new results every pass is host calls only; with the host written in C
    nothing but the observation itself can notice Ctrl-C."""
    completed = fresh_python("""
        import operator, signal, types, Vantorel
        Vantorel.Kestrava = types.SimpleNamespace(save_last_results=max, can_I_bet=max, bet_time_closed=max,
                                                  is_there_a_difference=operator.eq)
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            Vantorel.scan_n_numbers("Stake_us", "t", "c", 1, 1, "v", 2, [1], 0)
        except KeyboardInterrupt:
            print("interrupted")
    """)
    assert completed.stdout == "interrupted\n", completed.stderr


def test_keywords_bind_by_name(twin, host):
    host.answer("result_check", answers(9))
    with installed(twin, host):
        twin.scan_n_numbers(
            just_start=True,
            categories=[1],
            scan_times=1,
            version=VERSION,
            initial_balance=INITIAL,
            balance=BALANCE,
            currency=CURRENCY,
            table=TABLE,
            casino=CASINO,
        )
    assert_same_log(host.log, START + pass_start() + read(1))


def test_live_run_waits_through_the_observation(twin, host):
    """The run's own balance goes to the chip on black; a win brings the next wait."""
    host.answer("result_check", answers(2, 9, 1, 2, 9, 1))
    with installed(twin, host):
        twin.Vantorel_Strategy(
            CASINO, TABLE, CURRENCY, 1, 1000, 34, 100, [[(1, 2)], 1], "a@example.org", VERSION, False
        )
    names = host.names()
    # Back-reading meets the 2 (a hit), one more pass meets the 9; the bet wins with the 1;
    # the next observation reads the winning 2 again, then the 9.
    assert [args[2] for args in host.arguments_of("result_check")] == [1] * 6
    undo = host.arguments_of("click_at_undo")
    assert [args[2] for args in undo] == [1000, 1017.0]
    assert names.count("save_last_results") == 2 and names[-1] == "send_email"
