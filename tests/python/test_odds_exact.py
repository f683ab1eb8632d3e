"""Exact odds against every spin sequence, counted with exact fractions.

The runs are stepped here in plain Python as the modules play them (the same
statements, the interpreter's own ints, floats and round), with each spin
branching over the 37 numbers. Spreading the probability forward spin by spin
until every run has ended gives each final state's exact probability; where
the run can cycle, the mass still in play after the last spin bounds how far
the exact value can lie above the counted one."""

import math
from fractions import Fraction

import pytest

from vantorel_odds import DEFAULT_SPLITS, live_odds, parse_splits, planning_odds

SIMULATOR_NUMBERS = [1, 2, 3, 6, 4, 5, 7, 8, 9, 12, 10, 11, 13, 14, 15, 18, 16, 17, 19, 20, 21, 24, 22, 23, 25, 26]


class PlanningRun:
    """Vantorel_Simulator's loop, one spin at a time; a state is (balance, last_balance, bet_amount)."""

    def __init__(self, base_unit, initial_balance, goal, max_loss):
        self.base_unit = base_unit
        self.initial_balance = round(initial_balance, 2)
        self.goal = round(goal, 2)
        self.max_loss = round(max_loss, 2)

    def start(self):
        return (self.initial_balance, self.initial_balance, round(13 * self.base_unit, 2))

    def end(self, state):
        balance, _, bet_amount = state
        if balance - bet_amount >= self.initial_balance - self.max_loss and balance < self.initial_balance + self.goal:
            return None
        if balance >= self.initial_balance + self.goal:
            return ("yes", balance)
        if balance - bet_amount < self.initial_balance - self.max_loss:
            return ("no", balance)
        return (None, balance)

    def spin(self, state, result):
        balance, last_balance, bet_amount = state
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        if result in SIMULATOR_NUMBERS:
            counts = SIMULATOR_NUMBERS.count(result)
            balance = balance + counts * round(18 * bet_amount / 13, 2)
            balance = round(balance, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                bet_amount = round(13 * self.base_unit, 2)
        else:
            bet_amount = bet_amount + round(13 * self.base_unit, 2)
        return (balance, last_balance, bet_amount)


class LiveRun:
    """Vantorel_Strategy's betting cycle at a table that reads every result; a state is (balance, counter)."""

    def __init__(self, base_unit, initial_balance, goal, max_loss, splits, split_limit):
        self.base_unit = base_unit
        self.initial_balance = round(initial_balance, 2)
        self.goal = round(goal, 2)
        self.max_loss = round(max_loss, 2)
        self.splits_nb = len(splits)
        self.winning_numbers = [n for pair in splits for n in pair]
        self.split_limit = split_limit

    def bet_amount(self, counter):
        return round(2**counter * self.splits_nb * self.base_unit, 2)

    def start(self):
        return (self.initial_balance, 0)

    def end(self, state):
        balance, counter = state
        bet_amount = self.bet_amount(counter)
        if (
            balance - bet_amount >= self.initial_balance - self.max_loss
            and balance < self.initial_balance + self.goal
            and round(bet_amount / self.splits_nb, 2) <= self.split_limit
        ):
            return None
        if balance >= self.initial_balance + self.goal:
            return ("Won", balance)
        if balance - bet_amount < self.initial_balance - self.max_loss and balance != self.initial_balance:
            return ("Lost", balance)
        if balance == self.initial_balance:
            return ("Tied", balance)
        return ("Table Limit", balance)

    def spin(self, state, result):
        balance, counter = state
        bet_amount = self.bet_amount(counter)
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        if result in self.winning_numbers:
            counter = 0
            counts = self.winning_numbers.count(result)
            balance = balance + counts * round(18 * bet_amount / self.splits_nb, 2)
            balance = round(balance, 2)
        else:
            counter = counter + 1
        return (balance, counter)


def spread(run, max_spins):
    """Final states with their exact probabilities, the expected spins counted, and the mass still in play."""
    in_play = {run.start(): Fraction(1)}
    finals = {}
    spins = Fraction(0)
    for _ in range(max_spins + 1):
        following = {}
        for state, p in in_play.items():
            end = run.end(state)
            if end is not None:
                finals[end] = finals.get(end, Fraction(0)) + p
                continue
            spins += p
            for result in range(37):
                after = run.spin(state, result)
                following[after] = following.get(after, Fraction(0)) + p / 37
        in_play = following
        if not in_play:
            break
    return finals, spins, sum(in_play.values(), Fraction(0))


def assert_matches(odds, finals, spins, left):
    """Every final state's probability and the expected bets lie where the counting puts them."""
    tolerance = 1e-12
    outcomes = {}
    for (outcome, balance), p in finals.items():
        outcomes[outcome] = outcomes.get(outcome, Fraction(0)) + p
    for outcome, p in outcomes.items():
        assert float(p) - tolerance <= odds.outcomes[outcome] <= float(p + left) + tolerance, outcome
    for outcome, exact in odds.outcomes.items():
        if outcome not in outcomes:
            assert exact <= float(left) + tolerance, outcome
    balances = {}
    for (_, balance), p in finals.items():
        balances[balance] = balances.get(balance, Fraction(0)) + p
    assert set(odds.final_balance) <= set(balances) or left > 0
    for balance, p in balances.items():
        assert float(p) - tolerance <= odds.final_balance.get(balance, 0.0) <= float(p + left) + tolerance, balance
    if left == 0:
        assert odds.expected_bets == pytest.approx(float(spins), abs=tolerance)
        mean = sum((b - odds.initial_balance) * p for b, p in balances.items())
        assert odds.expected_profit == pytest.approx(float(mean), abs=1e-9)
    else:
        assert odds.expected_bets >= float(spins) - tolerance


# (arguments, spins to count); cases whose every run ends within the count are checked to equality.
PLANNING_CASES = [
    ((1, 100, 10, 50), 400),
    ((1.0, 100.0, 10.0, 50.0), 400),
    ((0.3, 20, 2, 5.55), 400),
    ((0.07, 10.004, 0.5, 2.5), 600),
    ((5, 100, 10, 50), 10),  # the base stake 65 is above the loss limit: "no" at once
    ((1, 100, 0, 50), 10),  # a goal of 0: "yes" at once
]


@pytest.mark.parametrize("arguments, max_spins", PLANNING_CASES)
def test_planning_odds_agree_with_every_spin_sequence(arguments, max_spins):
    finals, spins, left = spread(PlanningRun(*arguments), max_spins)
    assert left < 1e-9
    assert_matches(planning_odds(*arguments), finals, spins, left)


LIVE_CASES = [
    # one split, no cycle: every win reaches the goal
    ((1, 10, 5, 7, "(1,2)", 200), 50),
    # the number 2 on two splits pays twice; the split limit stops the progression
    ((0.5, 20, 1, 10, "(1,2),(2,3)", 2), 50),
    ((1, 20, 1, 10, [(1, 2), (2, 3)], 200), 100),
    # the default splits cycle (+5 after a win, -3 after a loss and a win)
    ((1, 100, 10, 40, None, 200), 700),
    ((1.0, 100.0, 10.0, 40.0, None, 200), 700),
    ((0.2, 31.17, 1.5, 9.99, "(0,1),(1,2),(5,8),(35,36)", 1), 700),
    ((10, 100, 10, 50, None, 200), 10),  # the first stake 130 breaks the loss limit: "Tied"
]


@pytest.mark.parametrize("arguments, max_spins", LIVE_CASES)
def test_live_odds_agree_with_every_spin_sequence(arguments, max_spins):
    base_unit, initial_balance, goal, max_loss, splits, split_limit = arguments
    run = LiveRun(base_unit, initial_balance, goal, max_loss, list(parse_splits(splits)), split_limit)
    finals, spins, left = spread(run, max_spins)
    assert left < 1e-9
    odds = live_odds(base_unit, initial_balance, goal, max_loss, splits=splits, split_limit=split_limit)
    assert_matches(odds, finals, spins, left)


def test_cycling_cases_do_cycle():
    """The bounds above are needed: the default splits bring a balance back."""
    run = LiveRun(1, 100, 10, 40, list(DEFAULT_SPLITS), 200)
    state = run.start()
    for result in (1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1):  # +5 -3 +5 +5 -3 -3 -3 ... back to the start
        state = run.spin(state, result)
        if state == run.start():
            break
    assert state == run.start()


@pytest.mark.parametrize(
    "arguments", [(0.01, 1000, 100, 500), (0.02, 1000, 100, 500), (0.01, 500, 50, 250), (0.01, 2000, 100, 900)]
)
def test_outcomes_of_large_cycles_are_probabilities_that_add_up_to_one(arguments):
    """Chains of 30 000 to 100 000 states in one cycle, visited 40 000 to 140 000
    times: the solve's rounding once summed there to outcomes up to 7e-12 from 1,
    and to a sure loss of 1.000000000004."""
    odds = live_odds(*arguments)
    assert all(0.0 <= p <= 1.0 for p in odds.outcomes.values()), odds.outcomes
    assert all(0.0 <= p <= 1.0 for p in odds.final_balance.values())
    assert abs(math.fsum(odds.outcomes.values()) - 1.0) <= 1e-14, odds.outcomes
    assert abs(math.fsum(odds.final_balance.values()) - 1.0) <= 1e-14
