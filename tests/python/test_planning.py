"""Vantorel_Optimal_Base_Unit: the size test, the tie-break, the host's base
units as given, the failures of the search, and equality with plain Python."""

import random

import pytest
import reference_simulation as reference

import Vantorel

MESSAGE = "Please wait while calculating the optimal base unit ...\n"


class Host:
    """Stands in for Kestrava: get_base_units answers `base_units` and records its arguments."""

    def __init__(self, base_units):
        self.base_units = base_units
        self.calls = []

    def get_base_units(self, casino, table, currency):
        self.calls.append((casino, table, currency))
        if isinstance(self.base_units, Exception):
            raise self.base_units
        return self.base_units


@pytest.fixture
def scored(monkeypatch):
    """A simulator that reaches the goal for the base units in `winners` only,
    recording the base units it plays."""

    def install(winners):
        played = []

        def simulator(base_unit, initial_balance, goal, max_loss):
            played.append(base_unit)
            return "yes" if base_unit in winners else "no"

        monkeypatch.setattr(Vantorel, "Vantorel_Simulator", simulator)
        return played

    return install


def search(initial_balance=100, goal=10, max_loss=50):
    return Vantorel.Vantorel_Optimal_Base_Unit("casino", "table", "EUR", initial_balance, goal, max_loss)


@pytest.mark.parametrize(
    "base_units, winners, expected, scored_units",
    [
        ([0.1, 0.5, 1, 5], {0.5, 1}, (0.5, 100.0), [0.1, 0.5, 1, 5]),  # tie: the earlier one
        ((1, 0.5), {0.5, 1}, (1, 100.0), [1, 0.5]),  # a tuple, host order kept
        ([20, 60, 1], {1}, (1, 100.0), [1]),  # 20 > goal 10, 60 > loss 50: excluded
        ([20, 60], set(), (20, 0.0), []),  # all excluded: the first with 0.0
        ([10, 50, 100], set(), (10, 0.0), [10]),  # equal to goal passes; 50 > goal fails
        ([0.1, 0.5], set(), (0.1, 0.0), [0.1, 0.5]),  # every score 0.0: the first
        ([200, 1], {200}, (200, 0.0), [1]),  # excluded, never played, still first
        ([1], {1}, (1, 100.0), [1]),
        ([True, 1.0], {1}, (True, 100.0), [True, 1.0]),  # the element exactly as given
    ],
)
def test_search_scores_passing_units_and_keeps_the_first_best(
    host, scored, capsys, base_units, winners, expected, scored_units
):
    stand_in = host(Kestrava=Host(base_units))
    played = scored(winners)
    result = search()
    assert result == expected and type(result) is tuple
    assert result[0] is base_units[[i for i, b in enumerate(base_units) if b == expected[0]][0]]
    assert played == [unit for unit in scored_units for _ in range(10000)]
    assert stand_in.calls == [("casino", "table", "EUR")]
    assert capsys.readouterr() == (MESSAGE, "")


@pytest.mark.parametrize(
    "money, base_units, expected",
    [
        ((100, 0, 50), [0.1, 1], (0.1, 0.0)),  # goal 0 excludes every positive unit
        ((100, 10, 50), [5], (5, 0.0)),  # passes, but 65 is above the loss limit
    ],
)
def test_search_with_the_real_simulator(host, capsys, money, base_units, expected):
    host(Kestrava=Host(base_units))
    random.seed(5)
    assert search(*money) == expected


@pytest.mark.parametrize(
    "money, unit",
    [
        ((100, 10, 50), 10),  # equal to the goal
        ((10, 50, 50), 10),  # equal to the initial balance
        ((100, 50, 10), 10),  # equal to the loss limit
    ],
)
def test_units_equal_to_a_limit_pass_the_size_test(host, scored, capsys, money, unit):
    host(Kestrava=Host([unit]))
    played = scored({unit})
    assert search(*money) == (unit, 100.0)
    assert len(played) == 10000


def test_search_equals_plain_python_after_the_same_seed(host, capsys):
    base_units = [0.1, 0.5, 1, 2, 5]
    host(Kestrava=Host(base_units))
    random.seed(99)
    result = search(100, 10, 50)
    after = random.random()
    twin = random.Random(99)
    expected = reference.optimal_base_unit(base_units, 100, 10, 50, namespace={"random": twin})
    assert (result, after) == (expected, twin.random())


class DrawingList(list):
    """Base units whose walk draws from `generator` before each one, recording
    the draws: Python code between two estimates that sees the generator."""

    def __init__(self, items, generator, draws):
        super().__init__(items)
        self.generator = generator
        self.draws = draws

    def __iter__(self):
        for item in list.__iter__(self):
            self.draws.append(self.generator.random())
            yield item


class DrawingUnit(float):
    """A base unit whose size test draws from `generator`, recording the draw."""

    def __new__(cls, value, generator, draws):
        unit = super().__new__(cls, value)
        unit.generator = generator
        unit.draws = draws
        return unit

    def __le__(self, other):
        self.draws.append(self.generator.random())
        return float(self) <= other


@pytest.mark.parametrize(
    "walk",
    [
        lambda units, generator, draws: list(units),
        lambda units, generator, draws: tuple(units),
        lambda units, generator, draws: DrawingList(units, generator, draws),
        lambda units, generator, draws: units[:2] + [DrawingUnit(1.0, generator, draws)] + units[2:],
    ],
    ids=["list", "tuple", "drawing walk", "drawing size test"],
)
def test_search_leaves_the_generator_to_python_code_between_estimates(host, capsys, walk):
    # The native runs may keep the generator's state from one candidate to the
    # next only while nothing in between can see it; Python code in between
    # draws where plain Python would.
    units = [0.5, 2, 1, 0.1]
    draws, expected_draws = [], []
    random.seed(5)
    host(Kestrava=Host(walk(units, random, draws)))
    result = search(100, 10, 50)
    after = random.random()
    twin = random.Random(5)
    expected = reference.optimal_base_unit(walk(units, twin, expected_draws), 100, 10, 50, namespace={"random": twin})
    assert (result, after, draws) == (expected, twin.random(), expected_draws)


class Unindexable:
    """Can be walked but not indexed by position."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


@pytest.mark.parametrize(
    "base_units, error, text, estimates",
    [
        ([], ValueError, None, 0),
        (5, TypeError, "'int' object is not iterable", 0),
        (Unindexable([1, 0.5]), TypeError, "'Unindexable' object is not subscriptable", 2),
        ([1, "2"], TypeError, "'<=' not supported between instances of 'str' and 'int'", 1),
        (ConnectionError("host down"), ConnectionError, "host down", 0),
    ],
)
def test_search_failures(host, scored, capsys, base_units, error, text, estimates):
    host(Kestrava=Host(base_units))
    played = scored({1})
    with pytest.raises(error) as raised:
        search()
    if text is None:  # the interpreter's own text for max() of nothing
        with pytest.raises(ValueError) as expected:
            max([])
        text = str(expected.value)
    assert str(raised.value) == text
    assert len(played) == estimates * 10000
    assert capsys.readouterr() == (MESSAGE, "")


def test_kestrava_is_looked_up_at_the_call(monkeypatch, capsys):
    monkeypatch.delattr(Vantorel, "Kestrava")
    with pytest.raises(NameError, match="name 'Kestrava' is not defined"):
        search()
    assert capsys.readouterr().out == MESSAGE


def test_money_values_are_handed_on_unchanged(host, monkeypatch, capsys):
    seen = set()

    def simulator(*args):
        seen.add(args)
        return "no"

    monkeypatch.setattr(Vantorel, "Vantorel_Simulator", simulator)
    host(Kestrava=Host([1]))
    Vantorel.Vantorel_Optimal_Base_Unit("c", "t", "USD", 100.004, 10.005, 50.5)
    assert seen == {(1, 100.004, 10.005, 50.5)}
