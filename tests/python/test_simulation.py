"""Vantorel_Simulator and Vantorel_Percentage: the worked example, the stops
before the first spin, equality with the plain-Python algorithm draw for draw on
the native and the generic path, number types, errors and interrupts. The
hand-written cases of the run and of the estimate run against the module and
against its plain-Python twin (the `twin` fixture)."""

import os
import random
import sys
from decimal import Decimal
from fractions import Fraction

import pytest
import reference_simulation as reference
from hypothesis import given, settings
from hypothesis import strategies as st
from plain_python import plain_module

import Vantorel

NAN = float("nan")
INF = float("inf")


class ScriptedRandom:
    """Stands in for the namespace's `random`: randint answers from a script and
    records its arguments; running out of script means an unexpected draw."""

    def __init__(self, numbers):
        self.numbers = list(numbers)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.numbers:
            raise AssertionError("a draw the run should not make")
        return self.numbers.pop(0)


class SubclassedRandom(random.Random):
    """Behaves as the stock generator but is not it, so the module must take
    the generic path."""


def randint_calls_during(function, *args):
    """How often the Python method Random.randint ran during the call: the generic
    path calls it at every spin, the native path never."""
    code = random.Random.randint.__code__
    count = 0

    def profile(frame, event, arg):
        nonlocal count
        if event == "call" and frame.f_code is code:
            count += 1

    sys.setprofile(profile)
    try:
        result = function(*args)
    finally:
        sys.setprofile(None)
    return result, count


# --- the run, scripted ------------------------------------------------------


@pytest.mark.parametrize(
    "numbers, outcome",
    [
        ([7, 30, 9, 21], "yes"),  # the worked example: 105, 92, 102, 112
        ([7, 30, 0], "no"),  # a zero on the third spin: stake 39 at 66, below the floor
        ([36, 27], "no"),  # 27 to 36 lose: 87, then 61 at stake 39, and 22 is below 50
    ],
)
def test_worked_example(twin, host, numbers, outcome):
    stand_in = host(random=ScriptedRandom(numbers))
    assert twin.Vantorel_Simulator(1, 100, 10, 50) == outcome
    assert stand_in.numbers == []
    assert stand_in.calls == [(0, 36)] * len(stand_in.calls)


@pytest.mark.parametrize(
    "args, outcome, draws",
    [
        ((1, 100, 0, 50), "yes", 0),  # goal of 0
        ((1, 100, -5, -500), "yes", 0),  # goal below 0, even with the loss test failing
        ((5, 100, 10, 50), "no", 0),  # base stake 65 above the loss limit
        ((5, 100, 10, 65), "no", 1),  # equal to it: the first spin is played
        ((0, 100, 10, 50), "no", 0),  # zero base stake ends the run at once
        ((0.0003, 100, 10, 50), "no", 0),  # 13 * 0.0003 rounds to 0
        ((0, 100, 0, 50), "yes", 0),  # the goal test comes first
        ((NAN, 100, 10, 50), None, 0),
        ((1, NAN, 10, 50), None, 0),
        ((1, 100, NAN, 50), None, 0),
        ((1, 100, 10, NAN), None, 0),
        ((1, 100, 0, NAN), "yes", 0),  # the goal test does not involve the NaN
        ((1, 100, NAN, 5), "no", 0),  # nor does the loss test
        ((1, INF, 10, 50), "yes", 0),  # inf - 13 >= inf - 50, but inf < inf is false
    ],
)
def test_stops_before_or_at_the_first_spin(twin, host, args, outcome, draws):
    stand_in = host(random=ScriptedRandom([0] * draws))
    assert twin.Vantorel_Simulator(*args) == outcome
    assert len(stand_in.calls) == draws


def test_win_below_the_mark_keeps_the_raised_stake(twin, host):
    # 100: loss (87, stake 26), win 61 + 36 = 97 below 100 keeps 26, win
    # 71 + 36 = 107 resets to 13, win 94 + 18 = 112 reaches 110: four draws.
    stand_in = host(random=ScriptedRandom([0, 1, 2, 3]))
    assert twin.Vantorel_Simulator(1, 100, 10, 50) == "yes"
    assert stand_in.numbers == []


def test_win_exactly_at_the_mark_restores_the_base_stake(twin, host):
    # Mark 1005 after a win; ten losses leave 290 at stake 143; thirteen wins of
    # 55 come back to 1005 exactly, which restores 13: the next win makes 1010,
    # below the goal line 1012, and one more is needed (with 143 it would be 1060).
    stand_in = host(random=ScriptedRandom([1] + [0] * 10 + [1] * 13 + [1, 1]))
    assert twin.Vantorel_Simulator(1, 1000, 12, 1000) == "yes"
    assert stand_in.numbers == []


def test_random_is_looked_up_at_every_spin(twin, host):
    first, second = ScriptedRandom([0]), ScriptedRandom([7, 7, 7])

    class Swapping(ScriptedRandom):
        def randint(self, a, b):
            host(random=second)
            return first.randint(a, b)

    host(random=Swapping([]))
    # 100 -> 87 (loss, 26) -> 61 + 36 = 97 (26) -> 71 + 36 = 107 (13) -> 94 + 18 = 112
    assert twin.Vantorel_Simulator(1, 100, 10, 50) == "yes"
    assert first.calls == [(0, 36)] and second.numbers == []


def test_scripted_number_of_another_type_wins_by_equality(twin, host):
    stand_in = host(random=ScriptedRandom([7.0, Decimal(30), Fraction(9), 21]))
    assert twin.Vantorel_Simulator(1, 100, 10, 50) == "yes"
    assert stand_in.numbers == []


class OtherTypesNow(random.Random):
    """A generator of Python's own whose draws are now and then not exact ints:
    a float, True for 1, a huge int."""

    def randint(self, a, b):
        number = super().randint(a, b)
        turn = self.random()
        if turn < 0.1:
            return float(number)
        if number == 1 and turn < 0.5:
            return True
        return number if turn < 0.95 else number + 2**70


class RoundReplacer(random.Random):
    """Replaces the builtin round at its `when`-th draw with one that records
    what it rounds (and rounds as the builtin does)."""

    def __init__(self, seed, when, rounded):
        super().__init__(seed)
        self.when, self.draws, self.rounded = when, 0, rounded

    def randint(self, a, b):
        import builtins

        self.draws += 1
        if self.draws == self.when:
            real = builtins.round
            builtins.round = lambda x, n=None: (self.rounded.append(x), real(x, n))[1]
        return super().randint(a, b)


@pytest.mark.parametrize("args", [(1, 100, 10, 50), (0.37, 123.456, 17.5, 60), (3, 1000, 100, 500)])
def test_draws_of_another_type_hand_the_run_to_python_objects_at_that_draw(args):
    for seed in range(30):
        result, expected, after, expected_after = run_both("Vantorel_Simulator", args, seed, OtherTypesNow)
        assert (result, after) == (expected, expected_after), seed


@pytest.mark.parametrize("when", [1, 3, 20])
def test_round_replaced_by_a_draw_is_used_from_that_draw_on(monkeypatch, when):
    import builtins

    builtin_round = builtins.round
    monkeypatch.setattr(builtins, "round", builtin_round)  # restored afterwards
    ours, theirs = [], []
    monkeypatch.setattr(Vantorel, "random", RoundReplacer(11, when, ours))
    result = Vantorel.Vantorel_Simulator(0.1, 100, 20, 80)
    builtins.round = builtin_round
    expected = reference.simulator(0.1, 100, 20, 80, namespace={"random": RoundReplacer(11, when, theirs)})
    assert result == expected
    assert ours == theirs and ours


def test_an_error_of_a_draw_ends_the_run(monkeypatch):
    class Failing(random.Random):
        def randint(self, a, b):
            if self.random() < 0.05:
                raise ZeroDivisionError("draw")
            return super().randint(a, b)

    monkeypatch.setattr(Vantorel, "random", Failing(3))
    with pytest.raises(ZeroDivisionError, match="draw"):
        Vantorel.Vantorel_Percentage(1, 100, 10, 50)


# --- equality with the plain-Python algorithm -------------------------------

CASES = [
    (1, 100, 10, 50),
    (0.5, 1000, 30, 90),
    (0.1, 100, 20, 80),
    (0.37, 123.456, 17.5, 60),
    (2.675, 99.995, 12.125, 40.005),  # halfway and near-halfway doubles
    (1, True, 10, 50),  # bool is an int
    (True, 100, 10.0, 50),
    (3, 10**13, 10**3, 5 * 10**3),  # big ints still exact on doubles
    (2**66, 2**70, 2**68, 2**69),  # ints beyond 64 bits
    (2**50, 2**60, 2**58, 2**59),
    (-1, 100, 10, 50),  # negative stakes gain on every booking
    (-0.25, 100, 10, 50),
    (0.01, 1e12, 1.0, 2.0),  # beyond the cent range of the native loop
    (0.013, 5e11, 40, 60),
    (Decimal("0.3"), Decimal("100.005"), 10, 50),
    (Fraction(1, 3), Fraction(201, 2), 10, 50),
    (1, 100, Decimal("10.5"), 50.0),
    (1, 100, 10, INF),
    (0.5, 100, INF, 50),
]


def run_both(name, args, seed, generator_kind=None):
    """The module's function `name` and its plain-Python twin's, each after the
    same seed on a generator of its own; returns both results and both next
    draws. Without `generator_kind` the module draws from the random module
    itself (its native path), else both draw from a generator of that kind."""
    plain = plain_module()
    if generator_kind is None:
        random.seed(seed)
        result = getattr(Vantorel, name)(*args)
        after = random.random()
        plain.random = random.Random(seed)
    else:
        ours, saved = generator_kind(seed), Vantorel.random
        Vantorel.random = ours
        try:
            result = getattr(Vantorel, name)(*args)
        finally:
            Vantorel.random = saved
        after = ours.random()
        plain.random = generator_kind(seed)
    expected = getattr(plain, name)(*args)
    return result, expected, after, plain.random.random()


@pytest.mark.parametrize("args", CASES)
def test_simulator_equals_plain_python_on_the_stock_generator(args):
    for seed in range(40):
        result, expected, after, expected_after = run_both("Vantorel_Simulator", args, seed)
        assert (result, after) == (expected, expected_after), seed


@pytest.mark.parametrize("args", CASES)
def test_simulator_equals_plain_python_on_a_generic_generator(args):
    for seed in range(40):
        result, expected, after, expected_after = run_both("Vantorel_Simulator", args, seed, SubclassedRandom)
        assert (result, after) == (expected, expected_after), seed


@pytest.mark.parametrize(
    "args",
    [
        (1, 100, 10, 50),
        (0.1, 100, 20, 80),
        (2.675, 99.995, 12.125, 40.005),
        (2**66, 2**70, 2**68, 2**69),
        (Decimal("0.3"), 100, 10, 50),
        (3, 10**13, 10**3, 5000),
    ],
)
def test_percentage_equals_plain_python(args, capsys):
    result, expected, after, expected_after = run_both("Vantorel_Percentage", args, 2026)
    assert (result, after) == (expected, expected_after)
    assert type(result) is float
    result, expected, after, expected_after = run_both("Vantorel_Percentage", args, 7, SubclassedRandom)
    assert (result, after) == (expected, expected_after)


@pytest.mark.parametrize(
    "args, native",
    [
        ((1, 100, 10, 50), True),
        ((0.37, 123.456, 17.5, 60), True),
        ((True, 100, 10, 50.0), True),
        ((1, 2**45, 10, 50), False),  # an int beyond the exact range
        ((-1, 100, 10, 50), False),  # negative int stakes are not bounded by the loop
        ((1, 100, 1e20, 50), False),  # int stakes against a float beyond the exact range
        ((Decimal(1), 100, 10, 50), False),
        ((Fraction(1), 100, 10, 50), False),
    ],
)
def test_native_path_only_on_plain_numbers(args, native):
    random.seed(1)
    result, calls = randint_calls_during(Vantorel.Vantorel_Simulator, *args)
    assert (calls == 0) == native
    assert result == reference.simulator(*args, namespace={"random": random.Random(1)})


def always(number):
    return lambda *args: number


@pytest.mark.parametrize(
    "change, outcome",
    [
        (lambda mp: mp.setattr(random, "randint", always(7)), "yes"),
        (lambda mp: mp.setattr(random.Random, "randrange", always(7)), "yes"),
        (lambda mp: mp.setattr(random.Random, "_randbelow", always(30)), "no"),
        (lambda mp: mp.setattr(random.Random, "getrandbits", always(7), raising=False), "yes"),
        (lambda mp: mp.setattr(random._inst, "randrange", always(7), raising=False), "yes"),
        (lambda mp: mp.setattr(random._inst, "getrandbits", always(30), raising=False), "no"),
        (lambda mp: mp.setattr(Vantorel, "random", SubclassedRandom(0)), None),
    ],
)
def test_a_changed_generator_is_used_as_changed(monkeypatch, change, outcome):
    # The native path would draw from the stock stream and move its state.
    random.seed(3)
    state = random.getstate()
    change(monkeypatch)
    result = Vantorel.Vantorel_Simulator(1, 100, 10, 50)
    monkeypatch.undo()
    assert random.getstate() == state
    if outcome is not None:
        assert result == outcome


@pytest.mark.parametrize("where", ["builtins", "namespace"])
def test_replaced_round_is_honoured(monkeypatch, where):
    # A round of the module's own namespace comes before the builtin, as in Python code.
    import builtins

    seen = []
    real = builtins.round

    def recording_round(x, n=None):
        seen.append(x)
        return real(x, n)

    monkeypatch.setattr(builtins if where == "builtins" else Vantorel, "round", recording_round, raising=False)
    random.seed(4)
    result = Vantorel.Vantorel_Simulator(1, 100, 10, 50)
    monkeypatch.undo()
    assert seen[:4] == [100, 50, 10, 13]
    assert result == reference.simulator(1, 100, 10, 50, namespace={"random": random.Random(4)})


# len(splits) as Python code computes it: a `len` of the namespace is called
# with the new split list at every run's set-up, and what it answers is the
# number of splits the stakes and payouts use. Each maker gives the len to
# bind and the list of what it was handed (as it was handed it).


def counting_len(handed):
    def answer(splits):
        handed.append(list(splits))
        return len(splits)

    return answer


def ten_splits(handed):
    def answer(splits):
        handed.append(list(splits))
        return 10

    return answer


def float_count(handed):
    def answer(splits):
        handed.append(list(splits))
        return 13.0

    return answer


def drops_the_last_split(handed):
    def answer(splits):
        handed.append(list(splits))
        splits.pop()  # 25 and 26 no longer win
        return len(splits)

    return answer


def adds_a_split(handed):
    def answer(splits):
        handed.append(list(splits))
        splits.append((27, 28))
        return len(splits)

    return answer


SPLIT_LIST = [(1, 2), (3, 6), (4, 5), (7, 8), (9, 12), (10, 11), (13, 14), (15, 18), (16, 17), (19, 20), (21, 24)]
SPLIT_LIST += [(22, 23), (25, 26)]


def answer_or_error(function, *args):
    """What the call gives, or the type and text of the error it raises (so that two can be compared)."""
    try:
        return function(*args)
    except Exception as error:
        return type(error), str(error)


def run_both_with_len(name, args, seed, make_len, generator_kind=None):
    """run_both with a len of `make_len` bound in the module's namespace and in
    the plain-Python code's; also gives what each len was handed."""
    ours, theirs = [], []
    plain = plain_module()
    saved_random = Vantorel.random
    Vantorel.len = make_len(ours)
    try:
        if generator_kind is None:
            random.seed(seed)
            result = answer_or_error(getattr(Vantorel, name), *args)
            after = random.random()
            plain.random = random.Random(seed)
        else:
            Vantorel.random = generator = generator_kind(seed)
            result = answer_or_error(getattr(Vantorel, name), *args)
            after = generator.random()
            plain.random = generator_kind(seed)
    finally:
        Vantorel.random = saved_random
        del Vantorel.len
    reference.len = make_len(theirs)
    try:
        expected = answer_or_error(getattr(plain, name), *args)
    finally:
        del reference.len
    return (result, after, ours), (expected, plain.random.random(), theirs)


@pytest.mark.parametrize("make_len", [counting_len, ten_splits, float_count, drops_the_last_split, adds_a_split])
@pytest.mark.parametrize("generator_kind", [None, SubclassedRandom], ids=["stock-generator", "generic-generator"])
@pytest.mark.parametrize("args", [(1, 100, 10, 50), (0.37, 123.456, 17.5, 60), (Decimal("0.5"), 100, 20, 80)])
def test_a_len_in_the_namespace_counts_the_splits(make_len, generator_kind, args):
    for seed in range(12):
        ours, expected = run_both_with_len("Vantorel_Simulator", args, seed, make_len, generator_kind)
        assert ours == expected, seed
        assert ours[2] == [SPLIT_LIST]  # called once, at the set-up, with the new split list


@pytest.mark.parametrize("make_len", [ten_splits, drops_the_last_split])
def test_the_estimate_calls_the_namespaces_len_in_every_run(make_len, capsys):
    ours, expected = run_both_with_len("Vantorel_Percentage", (1, 100, 10, 50), 2027, make_len)
    assert ours[:2] == expected[:2]
    assert ours[2] == [SPLIT_LIST] * 10000 == expected[2]


def test_a_len_the_answer_of_which_changes_the_run_is_used():
    # Ten splits make a base stake of 10 and a payout of 18 * 10 / 10: the
    # worked example's numbers 7, 30, 9, 21 give 108, 98 (stake 20), 114.
    Vantorel.len = ten_splits([])
    saved = Vantorel.random
    Vantorel.random = scripted = ScriptedRandom([7, 30, 9])
    try:
        assert Vantorel.Vantorel_Simulator(1, 100, 10, 50) == "yes"
    finally:
        Vantorel.random = saved
        del Vantorel.len
    assert scripted.numbers == []


@pytest.mark.parametrize("where", ["namespace", "builtins"])
def test_removing_the_len_restores_the_builtin_and_the_native_path(monkeypatch, where):
    import builtins

    real_len = builtins.len
    handed = []

    def recording_len(x):
        if type(x) is list and x[:1] == [(1, 2)]:
            handed.append(x)
        return real_len(x)

    args = (0.37, 123.456, 17.5, 60)
    random.seed(5)
    expected, draws = randint_calls_during(Vantorel.Vantorel_Simulator, *args)
    assert draws == 0  # the native path
    monkeypatch.setattr(builtins if where == "builtins" else Vantorel, "len", recording_len, raising=False)
    random.seed(5)
    result, draws = randint_calls_during(Vantorel.Vantorel_Simulator, *args)
    monkeypatch.undo()
    assert result == expected and real_len(handed) == 1 and draws > 0  # the generic path, which calls the len
    random.seed(5)
    assert randint_calls_during(Vantorel.Vantorel_Simulator, *args) == (expected, 0)


def test_an_error_of_the_len_ends_the_run_before_any_draw():
    def refusing_len(splits):
        raise LookupError("no splits today")

    Vantorel.len = refusing_len
    random.seed(6)
    state = random.getstate()
    try:
        with pytest.raises(LookupError, match="no splits today"):
            Vantorel.Vantorel_Simulator(1, 100, 10, 50)
        with pytest.raises(LookupError, match="no splits today"):
            Vantorel.Vantorel_Percentage(1, 100, 0, 50)  # even where no run would spin
    finally:
        del Vantorel.len
    assert random.getstate() == state


@settings(max_examples=300, deadline=None)
@given(
    seed=st.integers(0, 2**32 - 1),
    base_unit=st.one_of(st.floats(0.001, 20), st.integers(1, 20)),
    initial_balance=st.one_of(st.floats(1, 5000), st.integers(1, 5000)),
    goal=st.one_of(st.floats(-10, 500), st.integers(-10, 500)),
    max_loss=st.one_of(st.floats(-10, 3000), st.integers(-10, 3000)),
)
def test_simulator_matches_plain_python_on_any_plain_numbers(seed, base_unit, initial_balance, goal, max_loss):
    # Any value rounds as Python's round(x, 2), halfway cases included, or a
    # balance, stake or payout would drift and the outcome or draws differ.
    args = (base_unit, initial_balance, goal, max_loss)
    result, expected, after, expected_after = run_both("Vantorel_Simulator", args, seed)
    assert (result, after) == (expected, expected_after)


# --- types and errors --------------------------------------------------------


@pytest.mark.parametrize(
    "args",
    [
        ("1", 100, 10, 50),
        (1, "100", 10, 50),
        (1, 100, None, 50),
        (1, 100, 10, [50]),
        (1j, 100, 10, 50),
        (1, 100, 10, Decimal("NaN")),
        (Decimal(1), 100.0, 10, 50),  # Decimal and float do not mix
    ],
)
def test_wrong_types_raise_the_interpreters_errors(args):
    with pytest.raises(Exception) as ours:
        Vantorel.Vantorel_Simulator(*args)
    with pytest.raises(Exception) as theirs:
        reference.simulator(*args, namespace={"random": random.Random(0)})
    assert (type(ours.value), str(ours.value)) == (type(theirs.value), str(theirs.value))


def test_missing_random_raises_name_error_only_when_a_spin_is_played(monkeypatch):
    monkeypatch.delattr(Vantorel, "random")
    assert Vantorel.Vantorel_Simulator(1, 100, 0, 50) == "yes"
    with pytest.raises(NameError, match="name 'random' is not defined"):
        Vantorel.Vantorel_Simulator(1, 100, 10, 50)


# --- the estimate ------------------------------------------------------------


def test_percentage_prints_its_line_once_and_nothing_else(twin, capsys):
    twin.Vantorel_Percentage(1, 100, 0, 50)
    assert capsys.readouterr() == ("Please wait while calculating the probability ...\n", "")


def test_simulator_prints_nothing(twin, capsys):
    twin.Vantorel_Simulator(1, 100, 10, 50)
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize(
    "answers, expected",
    [
        (["yes"], 100.0),
        (["no"], 0.0),
        ([None], 0.0),
        (["yes"] + ["no"] * 9999, 0.01),
        (["yes", "no"] * 5000, 50.0),
        (["Yes"], 0.0),
    ],
)
def test_percentage_counts_the_replaced_simulators_yes(twin, host, capsys, answers, expected):
    calls = []

    def simulator(*args):
        calls.append(args)
        return answers[(len(calls) - 1) % len(answers)]

    host(Vantorel_Simulator=simulator)
    args = (Decimal(1), 100, 10.5, 50)
    assert twin.Vantorel_Percentage(*args) == expected
    assert calls == [args] * 10000


def test_percentage_adds_whatever_the_comparison_gives(twin, host, capsys):
    class Weighted:
        def __eq__(self, other):
            return 2

    host(Vantorel_Simulator=lambda *args: Weighted())
    assert twin.Vantorel_Percentage(1, 100, 10, 50) == 200.0


def test_simulator_replaced_mid_estimate_takes_over(twin, host, capsys):
    count = 0

    def counting(*args):
        nonlocal count
        count += 1
        return "yes"

    original = twin.Vantorel_Simulator

    class Switch:
        def __init__(self):
            self.calls = 0

        def __call__(self, *args):
            self.calls += 1
            if self.calls == 100:
                host(Vantorel_Simulator=counting)
            return original(1, 100, 0, 50)  # always "yes"

    host(Vantorel_Simulator=Switch())
    assert twin.Vantorel_Percentage(1, 100, 10, 50) == 100.0
    assert count == 9900


def test_percentage_error_in_a_run_propagates(twin, host, capsys):
    calls = 0

    def failing(*args):
        nonlocal calls
        calls += 1
        if calls == 5:
            raise ZeroDivisionError("run five")
        return "yes"

    host(Vantorel_Simulator=failing)
    with pytest.raises(ZeroDivisionError, match="run five"):
        twin.Vantorel_Percentage(1, 100, 10, 50)
    assert calls == 5


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1, 100, 0, 50), 100.0),
        ((5, 100, 10, 50), 0.0),
        ((0, 100, 10, 50), 0.0),
        ((NAN, 100, 10, 50), 0.0),
    ],
)
def test_percentage_edges(twin, args, expected, capsys):
    state = random.getstate()
    assert twin.Vantorel_Percentage(*args) == expected
    assert random.getstate() == state  # no run drew a number


def test_estimate_without_spins_honours_a_round_replaced_during_it(monkeypatch, capsys):
    # No run of (1, 100, 0, 50) plays a spin, so the estimate may count them all
    # at once, but only while the builtin round is the stock one: a round
    # replaced by the first run is called by every later run's set-up.
    import builtins

    original = Vantorel.Vantorel_Simulator
    real_round = builtins.round
    rounded = []

    def recording_round(x, n=None):
        rounded.append(x)
        return real_round(x, n)

    def first_run(*args):
        monkeypatch.setattr(Vantorel, "Vantorel_Simulator", original)
        monkeypatch.setattr(builtins, "round", recording_round)
        return original(*args)

    monkeypatch.setattr(Vantorel, "Vantorel_Simulator", first_run)
    assert Vantorel.Vantorel_Percentage(1, 100, 0, 50) == 100.0
    monkeypatch.undo()
    assert rounded == [100, 50, 0, 13] * 10000  # the first run rounds through it too


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts the process's threads in /proc")
def test_estimates_start_no_thread(capsys):
    # One sequential pass on the caller's thread: no worker pool is left behind
    # by the native, the mixed or the generic path.
    before = sorted(os.listdir("/proc/self/task"))
    Vantorel.Vantorel_Percentage(0.5, 1000, 300, 900)
    Vantorel.Vantorel_Percentage(Decimal(1), 100, 10, 50)
    saved = Vantorel.random
    Vantorel.random = SubclassedRandom(1)
    try:
        Vantorel.Vantorel_Percentage(1, 100, 10, 50)
    finally:
        Vantorel.random = saved
    assert sorted(os.listdir("/proc/self/task")) == before


# --- interrupts --------------------------------------------------------------


# A stake of 28 lost in the rounding of the balance 2.0 ** 63 moves it only
# after 18 losing spins in a row: a run takes billions of spins, in plain
# Python as here, and an interrupt ends it first. (With a Fraction the module
# does not look ahead, and the stake 0.13 never moves 1e17.)
@pytest.mark.parametrize(
    "call",
    [
        "Vantorel.Vantorel_Simulator(28 / 13, 2.0 ** 63, 1e6, 50.0)",
        "Vantorel.Vantorel_Percentage(28 / 13, 2.0 ** 63, 1e6, 50.0)",
        "Vantorel.Vantorel_Simulator(Fraction(1, 100), 1e17, 100, 1.0)",
    ],
)
def test_long_call_is_interruptible_and_leaves_the_drawn_state(fresh_python, call):
    # A handler sees the generator as the draws left it, and the interrupt it
    # raises ends the call with that state in place.
    result = fresh_python(
        f"""
        import random, signal, sys
        from fractions import Fraction
        import Vantorel
        random.seed(1)
        start = random.getstate()
        seen = []
        def handler(signum, frame):
            seen.append(random.getstate())
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            {call}
        except KeyboardInterrupt:
            assert random.getstate() == seen[0] != start
            print("interrupted")
    """,
        timeout=60,
    )
    assert result.stdout.strip().endswith("interrupted"), result.stderr
