"""Runs that could never end: a stake that cannot move the balance ends a
simulated run at once with "no" (on the native and the generic path alike),
and a live run with a base unit of 0 is refused before the host is called.
Everything short of that plays as the plain-Python algorithm plays it."""

import random
from pathlib import Path

import pytest
import reference_simulation as reference

import Vantorel

TESTS = Path(__file__).resolve().parent
BIG = 2.0**63  # doubles lie 1024 apart below it, 2048 above


class SubclassedRandom(random.Random):
    """The stock generator's behaviour on a class that keeps the module on its generic path."""


class AlwaysZero:
    """A generator whose every spin loses: the longest streak there is."""

    def __init__(self):
        self.draws = 0

    def randint(self, a, b):
        self.draws += 1
        return 0


def played_on(monkeypatch, path, seed, args):
    """The module's run after `seed` on the native path (the random module) or the
    generic one (a subclass); returns the result and the generator's next number."""
    generator = random if path == "native" else SubclassedRandom()
    generator.seed(seed)
    monkeypatch.setattr(Vantorel, "random", generator)
    return Vantorel.Vantorel_Simulator(*args), generator.random()


def plain_run(seed, args):
    twin = random.Random(seed)
    return reference.simulator(*args, namespace={"random": twin}), twin.random()


def without_a_hang(fresh_python, code):
    """Runs `code` in a fresh interpreter that may take 60 s at most (these runs
    used never to return); returns what it printed."""
    result = fresh_python(code, path=[TESTS], timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_the_runs_that_never_returned_end_with_no(fresh_python):
    printed = without_a_hang(
        fresh_python,
        """
        import random
        import Vantorel
        class Generic(random.Random):
            pass
        print(Vantorel.Vantorel_Simulator(0.01, 1e20, 1e6, 1e6))
        random.seed(12345)
        print(Vantorel.Vantorel_Simulator(1, 2**63, 10, 50), random.random() == random.Random(12345).random())
        print(Vantorel.Vantorel_Percentage(0.01, 1e20, 1e6, 1e6))
        Vantorel.random = Generic(12345)
        print(Vantorel.Vantorel_Simulator(0.01, 1e20, 1e6, 1e6))
        print(Vantorel.Vantorel_Simulator(1, 2**63, 10, 50))
    """,
    )
    # The second run draws a few numbers before its balance sticks at 2.0 ** 63.
    assert printed.splitlines() == [
        "no",
        "no False",
        "Please wait while calculating the probability ...",
        "0.0",
        "no",
        "no",
    ]


@pytest.mark.parametrize("path", ["native", "generic"])
@pytest.mark.parametrize(
    "args",
    [
        (0.01, 1e20, 1e6, 1e6),  # 0.13 rounds away against 1e20
        (1.0, BIG, 1e6, 50),  # 13 to 481 round away against 2 ** 63
        (0.01, -1e20, 1e6, 1e21),  # a negative balance, a floor far below
        (-0.01, 1e20, 1e6, 1e6),  # a negative stake that rounds away as well
        (0.5 / 13, BIG, 1e6, 1e300),  # a floor so far below that no stake reaches it
    ],
)
def test_a_stake_that_cannot_move_the_balance_ends_the_run_at_once(monkeypatch, path, args):
    # No draw is made: the generator is left where it was.
    assert played_on(monkeypatch, path, 3, args) == ("no", random.Random(3).random())


# Base stakes against 2 ** 63 with a floor and a goal that rounding hides: a
# stake of s moves the balance (and fails the loss test) from the first stake
# above 512 on, which is stake number ceil(513 / s) of the progression.
@pytest.mark.parametrize("base_stake, streak", [(14.0, 36), (13.5, 37), (13.0, 39), (512.0, 1), (100.0, 5)])
@pytest.mark.parametrize("path", ["native", "generic"])
def test_only_a_streak_of_37_losses_or_more_counts_as_endless(monkeypatch, base_stake, streak, path):
    base_unit = base_stake / 13
    assert round(13 * base_unit, 2) == base_stake
    args = (base_unit, BIG, 1e6, 50.0)
    # The plain-Python run with every spin lost ends after `streak` spins.
    plain = AlwaysZero()
    expected = reference.simulator(*args, namespace={"random": plain})
    assert (expected, plain.draws) == ("no", streak)
    ours = AlwaysZero()
    monkeypatch.setattr(Vantorel, "random", ours)
    assert Vantorel.Vantorel_Simulator(*args) == "no"
    assert ours.draws == (0 if streak >= 37 else streak)
    # With a stock generator the short streaks come up soon: same result, same draws.
    if streak <= 5:
        assert played_on(monkeypatch, path, 11, args) == plain_run(11, args)


@pytest.mark.parametrize(
    "args",
    [
        (0.01, 1e12, 10, 50),  # large, but a cent still moves it
        (1, 1e15, 10, 50),
        (0.001, 1e14, 10, 50),
    ],
)
@pytest.mark.parametrize("path", ["native", "generic"])
@pytest.mark.parametrize("seed", range(5))
def test_runs_that_can_move_play_as_plain_python(monkeypatch, args, seed, path):
    # Large balances whose stakes still move them: the plain run on the twin
    # generator must give the same result and leave it at the same point.
    assert played_on(monkeypatch, path, seed, args) == plain_run(seed, args)


def test_a_live_run_with_base_unit_0_is_refused_before_the_host_is_called(fresh_python):
    printed = without_a_hang(
        fresh_python,
        """
        import types
        import Vantorel
        from quiet_host import host
        calls = []
        class Recording:
            def __getattr__(self, name):
                calls.append(name)
                return getattr(host(), name)
        Vantorel.Kestrava = Recording()
        for base_unit in (0, 0.0, -0.0):
            try:
                Vantorel.Vantorel_Strategy("c", "t", "EUR", base_unit, 100, 10, 50, [[(1, 2)], 0], "a", 1, False)
            except ValueError as error:
                print(type(error).__name__, error)
        print(calls)
    """,
    )
    message = (
        "ValueError Vantorel_Strategy() base_unit must not be 0: no stake would ever move the balance, "
        "so the run would never end"
    )
    assert printed.splitlines() == [message] * 3 + ["[]"]
