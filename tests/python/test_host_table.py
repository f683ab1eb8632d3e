"""The simulated table of the stand-in host: chips, rounds, its own book and its refusals."""

from decimal import Decimal

import pytest
from kestrava_table import (
    BLACK_NUMBERS,
    CHIPS_BY_CURRENCY,
    SimulatedTable,
    TableError,
    TableLimits,
    VirtualClock,
    as_host_number,
    exact,
    is_split,
)
from session_options import money

import Kestrava
from vantorel_odds import SIMULATED_TABLE_CHIPS


class LoadedWheel:
    """A wheel that lands on the numbers given, in order (the table's own wheel is random)."""

    def __init__(self, *numbers):
        self.numbers = list(numbers)

    def randrange(self, stop):
        return self.numbers.pop(0)


@pytest.fixture
def table():
    return SimulatedTable(balance=100, clock=VirtualClock(), seed=3)


def spin(table, number):
    table.wheel = LoadedWheel(number)
    table.wait_until_closed()
    table.wait_until_open()
    return table.spins[-1]


@pytest.mark.parametrize(
    "currency,amount,expected",
    [
        ("EUR", 0.1, {0.1: 1}),
        ("EUR", 37.7, {25: 1, 5: 2, 1: 2, 0.5: 1, 0.1: 2}),
        ("EUR", 200, {100: 2}),
        ("EUR", 0.3, {0.1: 3}),
        ("EUR", 100000.5, {100: 1000, 0.5: 1}),  # beyond the full search: largest chips first
        ("CAD", 0.6, {0.2: 3}),
        ("SEK", 1265, {1000: 1, 250: 1, 10: 1, 5: 1}),
    ],
)
def test_combination_makes_the_stake_exactly(table, currency, amount, expected):
    combination = table.combination(currency, amount)
    assert combination == expected
    assert list(combination) == sorted(combination, reverse=True)
    assert all(type(count) is int for count in combination.values())
    assert sum(Decimal(repr(chip)) * count for chip, count in combination.items()) == Decimal(repr(amount))


def test_combination_finds_the_fewest_chips_where_largest_first_does_not():
    table = SimulatedTable(balance=100, clock=VirtualClock(), currency_chips={"X": ("1", "3", "4")})
    assert table.combination("X", 6) == {3: 2}
    assert table.combination("X", 7) == {4: 1, 3: 1}


def test_the_odds_default_chips_are_the_simulated_tables_in_every_currency_but_cad_and_sek(table):
    for currency in CHIPS_BY_CURRENCY:
        chips = table.chips(currency)
        same = currency not in ("CAD", "SEK")
        assert (chips == list(SIMULATED_TABLE_CHIPS)) is same, currency
        if same:
            assert [type(chip) for chip in chips] == [type(chip) for chip in SIMULATED_TABLE_CHIPS]


@pytest.mark.parametrize(
    "value,decimal,host",
    [
        (0.1, "0.1", 0.1),
        (0.30000000000000004, "0.30000000000000004", 0.30000000000000004),
        (5.0, "5.0", 5),  # whole: handed out as an int
        (7, "7", 7),
        (Decimal("2.50"), "2.50", 2.5),
        (1e16, "1E+16", 10**16),
    ],
)
def test_host_numbers_are_taken_as_written_and_handed_back_as_int_or_float(value, decimal, host):
    assert exact(value) == Decimal(decimal) and str(exact(value)) == decimal
    back = as_host_number(exact(value))
    assert back == host and type(back) is type(host)


@pytest.mark.parametrize("value", [True, "5", None])
def test_a_money_value_must_be_a_number(value):
    with pytest.raises(TypeError, match="money value"):
        exact(value)


@pytest.mark.parametrize(
    "amount,shown",
    [
        (0.1, "0.10 EUR"),
        (2.675, "2.68 EUR"),  # the float as written, not its binary value 2.67499...
        (0.30000000000000004, "0.30 EUR"),
        (Decimal("-12.345"), "-12.34 EUR"),  # half to even, as the session's decimals round
        (1000, "1000.00 EUR"),
        (1e12, "1000000000000.00 EUR"),
    ],
)
def test_money_is_shown_with_two_decimals_and_the_currency(amount, shown):
    assert money(amount, "EUR") == shown


@pytest.mark.parametrize(
    "currency,amount,message",
    [
        ("EUR", 0.05, "cannot be made"),
        ("EUR", 0.30000000000000004, "cannot be made"),
        ("CAD", 0.5, "cannot be made"),
        ("EUR", 0, "must be positive"),
        ("EUR", -1, "must be positive"),
        ("XYZ", 1, "no chips in the currency"),
    ],
)
def test_combination_fails_clearly(table, currency, amount, message):
    with pytest.raises(TableError, match=message):
        table.combination(currency, amount)


@pytest.mark.parametrize(
    "spot,number,change",
    [
        (("split", 1, 4), 4, 17),
        (("split", 1, 4), 1, 17),
        (("split", 1, 4), 5, -1),
        (("split", 0, 2), 0, 17),
        (("black",), 2, 1),
        (("black",), 1, -1),
        (("black",), 0, -1),
    ],
)
def test_payouts_follow_the_layout(table, spot, number, change):
    table.select_chip("EUR", 1)
    if spot[0] == "split":
        table.place_on_split(*spot[1:])
    else:
        table.place_on_black()
    record = spin(table, number)
    assert table.balance == 100 + change == table.book_balance()
    assert record.number == number and record.staked == 1 and table.layout == []
    assert table.result(1) == number


def test_undo_repeat_and_double_keep_the_book(table):
    table.select_chip("EUR", 0.5)
    table.place_on_split(8, 11)
    table.place_on_split(8, 11)
    table.place_on_black()
    table.undo()  # the black chip comes back
    assert table.stake_on_layout() == 1 and table.balance == 99
    spin(table, 36)  # a loss: the bet stays as the previous one
    table.repeat()
    table.double()
    assert table.stake_on(("split", 8, 11)) == 2 and table.balance == 97
    record = spin(table, 11)
    assert record.paid == 36 and table.balance == 133 == table.book_balance()
    table.undo()  # nothing on the layout: nothing happens
    assert table.balance == 133


def test_repeat_after_a_spin_without_chips_still_repeats_the_last_bet(table):
    table.select_chip("EUR", 1)
    table.place_on_split(2, 3)
    spin(table, 20)
    spin(table, 20)
    table.repeat()
    assert table.stake_on(("split", 2, 3)) == 1


@pytest.mark.parametrize(
    "action,message",
    [
        (lambda t: t.place_on_split(1, 5), "no split of 1 and 5"),
        (lambda t: t.place_on_black(), "no chip is selected"),
        (lambda t: t.select_chip("EUR", 2), "no chip of 2"),
        (
            lambda t: [
                t.select_chip("EUR", 100),
                t.place_on_split(1, 2),
                t.place_on_split(1, 2),
                t.place_on_split(1, 2),
            ],
            "exceed the table's limit",
        ),
        (
            lambda t: [t.select_chip("EUR", 100), t.place_on_black(), t.place_on_black(), t.place_on_black()],
            "does not cover",
        ),
        (lambda t: [t.select_chip("EUR", 1), t.wait_until_closed(), t.place_on_black()], "betting is closed"),
        (lambda t: t.result(501), "only its last 500 results"),
    ],
)
def test_table_refuses_what_a_real_table_would(action, message):
    table = SimulatedTable(balance=250, clock=VirtualClock(), limits=TableLimits(split=Decimal(200)))
    with pytest.raises(TableError, match=message):
        action(table)
    assert table.balance == table.book_balance()


@pytest.mark.parametrize(
    "n,m,expected",
    [
        (1, 4, True),
        (4, 1, True),
        (2, 3, True),
        (3, 4, False),
        (0, 3, True),
        (0, 4, False),
        (33, 36, True),
        (36, 37, False),
        (6, 7, False),
        (5, 8, True),
    ],
)
def test_splits_are_neighbours_on_the_layout(n, m, expected):
    assert is_split(n, m) is expected


def test_the_round_advances_on_the_clock_the_player_waits_on():
    clock = VirtualClock(start=0)
    table = SimulatedTable(balance=10, clock=clock, betting_seconds=15, spin_seconds=10)
    assert table.wait_until_open() and clock.time() == 0  # open already: no wait
    assert table.wait_until_closed() and clock.time() == 15
    assert table.wait_until_closed() and clock.time() == 15  # closed already
    table.keep_results_as_reference()
    assert not table.has_new_result()
    table.wait_until_open()
    assert clock.time() == 25 and table.has_new_result() and table.round_number == 2


def test_the_wheel_is_seedable():
    first = [SimulatedTable(balance=1, clock=VirtualClock(), seed=seed).history for seed in (4, 4, 5)]
    assert first[0] == first[1] != first[2]
    assert set(first[0]) <= set(range(37)) and len(set(first[0])) == 37
    assert len(BLACK_NUMBERS) == 18


def test_a_light_table_turns_playable_as_its_clock_runs():
    clock = VirtualClock(start=0)
    table = SimulatedTable(balance=1, clock=clock, light_seconds=3)
    answers = []
    while table.is_light():
        answers.append(clock.time())
    assert answers == [0.5, 1.0, 1.5, 2.0, 2.5, 3.0] and not table.is_light()


def test_the_host_operations_reach_the_table_of_their_casino_and_table(tmp_path):
    clock = VirtualClock(start=0)
    Kestrava.configure(clock=clock, data_path=tmp_path, seed=9, balance=50)
    mine = Kestrava.open_table("Casino A", "T1")
    assert Kestrava.table_for("Casino A", "T1") is mine and Kestrava.table_for("Casino B", "T1") is not mine
    assert Kestrava.max_bets("Casino A", "T1")[1] == 200
    assert Kestrava.get_base_units("Casino A", "T1", "EUR")[0] == 0.1
    Kestrava.click_at_base_unit("Casino A", "T1", "EUR", 5, 50, 50, "v")
    Kestrava.click_on_cheval("Casino A", "T1", 13, 14)
    assert Kestrava.bet_time_closed("Casino A", "T1") and Kestrava.can_I_bet("Casino A", "T1")
    number = Kestrava.result_check("Casino A", "T1", 1)
    assert mine.balance == (50 + 85 if number in (13, 14) else 45)
    Kestrava.mute("Casino A", "T1")
    Kestrava.speak_message()
    assert mine.muted and mine.spoken
