"""The profile of a live run against a plain-Python evolution of the run, spin by spin.

The run is stepped here as the betting cycle plays it (the same statements, the
interpreter's floats and round), the waiting for misses as the observation
counts them, with each spin branching over the 37 numbers and every state
carrying its own lowest balance and largest stake; the probability is
spread forward until what is left is below a bound."""

import math
from array import array

import pytest
from test_odds_exact import LiveRun

from vantorel_odds import StateBudgetError, live_odds, parse_splits, run_profile
from vantorel_odds.profile import Distribution, _compensated_sums, _counts


def evolve(run, wait, max_spins):
    """Per spin count, lowest balance and largest stake: the probability of the runs that end there.

    Returns the three distributions, the outcomes and the mass still in play after `max_spins`."""
    spins, lowest, largest, outcomes = {}, {}, {}, {}
    misses = [n for n in range(37) if n not in run.winning_numbers]
    miss = len(misses) / 37
    # The numbers by how many splits hold them: one of each class stands for all of it.
    held = {}
    for number in range(37):
        held.setdefault(run.winning_numbers.count(number), []).append(number)
    classes = [(numbers[0], len(numbers)) for numbers in held.values()]

    def add(table, key, p):
        table[key] = table.get(key, 0.0) + p

    def ended(t, balance, counter, low, high, p):
        outcome, _ = run.end((balance, counter))
        add(spins, t, p)
        add(lowest, low, p)
        add(largest, high, p)
        add(outcomes, outcome, p)

    start = run.start()
    # A state: (balance, counter, lowest, largest, streak); streak None once the wait is over.
    in_play = {}
    if run.end(start) is not None:
        ended(0, start[0], 0, start[0], 0, 1.0)
    elif wait == 0:
        in_play[(start[0], 0, start[0], 0, None)] = 1.0
    else:
        # The first wait reads the table's shown results: a streak of j misses is there already.
        for j in range(wait):
            in_play[(start[0], 0, start[0], 0, j)] = miss**j * (1 - miss)
        in_play[(start[0], 0, start[0], 0, None)] = miss**wait
    for t in range(1, max_spins + 1):
        following = {}
        for (balance, counter, low, high, streak), p in in_play.items():
            for result, numbers in classes:
                q = p * numbers / 37
                if streak is not None:
                    longer = streak + 1 if result in misses else 0
                    key = (balance, counter, low, high, None if longer == wait else longer)
                    following[key] = following.get(key, 0.0) + q
                    continue
                stake = round(run.bet_amount(counter), 2)
                after, next_counter = run.spin((balance, counter), result)
                booked = round(balance - stake, 2)
                state = (after, next_counter, min(low, booked), max(high, stake))
                if run.end((after, next_counter)) is not None:
                    ended(t, after, next_counter, state[2], state[3], q)
                    continue
                fresh = next_counter == 0 and wait > 0
                key = state + (0 if fresh else None,)
                following[key] = following.get(key, 0.0) + q
        in_play = following
        if not in_play:
            break
    return spins, lowest, largest, outcomes, math.fsum(in_play.values())


# (base unit, balance, goal, loss limit, splits, split limit, wait), spins to follow
CASES = [
    # the default splits, which cycle (+5 after a win, -3 after a loss and a win)
    ((1, 100, 10, 50, None, 200, 0), 900),
    ((1, 100, 10, 40, None, 200, 1), 700),
    # the number 2 on two splits pays twice
    ((1, 20, 1, 10, [(1, 2), (2, 3)], 200, 1), 400),
    # one split: every win reaches the goal
    ((1, 10, 5, 7, "(1,2)", 200, 3), 1500),
    # a split limit of 2 ends runs as "Table Limit"
    ((0.5, 20, 1, 15, "(1,2),(2,3)", 2, 0), 400),
    # amounts with cents
    ((0.2, 31.17, 1.5, 9.99, "(0,1),(1,2),(5,8),(35,36)", 1, 1), 900),
    # the first stake 130 breaks the loss limit: no bet at all
    ((10, 100, 10, 50, None, 200, 3), 5),
]


@pytest.fixture(scope="module", params=CASES, ids=[str(case[0]) for case in CASES])
def case(request):
    (base_unit, balance, goal, max_loss, splits, split_limit, wait), max_spins = request.param
    run = LiveRun(base_unit, balance, goal, max_loss, list(parse_splits(splits)), split_limit)
    reference = evolve(run, wait, max_spins)
    profile = run_profile(base_unit, balance, goal, max_loss, splits=splits, split_limit=split_limit, wait=wait)
    odds = live_odds(base_unit, balance, goal, max_loss, splits=splits, split_limit=split_limit, wait=wait)
    return request.param[0], reference, profile, odds


def assert_within(solved, counted, left, tolerance=1e-12):
    """Each counted probability is the solved one, to what may still end there after the count."""
    for value, p in counted.items():
        assert p - tolerance <= solved.probabilities.get(value, 0.0) <= p + left + tolerance, value
    extra = math.fsum(p for value, p in solved.probabilities.items() if value not in counted)
    assert extra <= left + tolerance


def test_the_four_distributions_are_the_evolved_ones(case):
    arguments, (spins, lowest, largest, outcomes, left), profile, odds = case
    assert left < 1e-9
    wait = arguments[6]
    assert_within(profile.lowest_balance, lowest, left)
    assert_within(profile.largest_stake, largest, left)
    # the spin counts as far as they were followed
    for count, p in spins.items():
        assert profile.spins.probabilities.get(count, 0.0) == pytest.approx(p, abs=1e-12), count
    assert math.fsum(p for count, p in profile.spins.probabilities.items() if count not in spins) <= left + 1e-12
    if wait == 0:
        assert profile.bets.probabilities == profile.spins.probabilities
    for outcome, p in outcomes.items():
        assert odds.outcomes[outcome] == pytest.approx(p, abs=left + 1e-12)


def test_the_profile_agrees_with_live_odds(case):
    arguments, _, profile, odds = case
    assert profile.odds.outcomes == odds.outcomes
    assert profile.odds.final_balance == odds.final_balance
    assert profile.bets.mean == odds.expected_bets
    assert profile.spins.mean == odds.expected_spins
    for distribution, expected in ((profile.bets, odds.expected_bets), (profile.spins, odds.expected_spins)):
        assert distribution.tail < 1e-15
        assert math.fsum(distribution.probabilities.values()) + distribution.tail == pytest.approx(1, abs=1e-12)
        counted = math.fsum(count * p for count, p in distribution.probabilities.items())
        assert counted == pytest.approx(expected, rel=1e-10, abs=1e-12)
    for distribution in (profile.lowest_balance, profile.largest_stake):
        assert math.fsum(distribution.probabilities.values()) == pytest.approx(1, abs=1e-12)
        assert distribution.tail == 0
    assert max(profile.lowest_balance.probabilities) <= odds.initial_balance
    assert min(profile.lowest_balance.probabilities) >= odds.initial_balance - arguments[3]


def test_the_cases_reach_what_they_are_for():
    limited = live_odds(0.5, 20, 1, 15, splits="(1,2),(2,3)", split_limit=2)
    assert limited.outcomes["Table Limit"] > 0
    assert run_profile(10, 100, 10, 50, wait=3).largest_stake.probabilities == {0.0: 1.0}


def test_a_run_at_100_10_50_never_puts_more_than_26_on_the_table():
    """13, then 26 lost leave 61: a third stake of 52 would end below the loss limit of 50."""
    profile = run_profile(1, 100, 10, 50)
    assert set(profile.largest_stake.probabilities) == {13.0, 26.0}
    # the lowest a book can show: 100 - 13 - 26, after two losses in a row from the start
    assert min(profile.lowest_balance.probabilities) >= 50
    assert profile.lowest_balance.quantile(1.0) == 87.0


def test_cdf_and_quantile():
    counts = Distribution({1: 0.25, 2: 0.5, 4: 0.25}, mean=2.25)
    assert [counts.cdf(x) for x in (0, 1, 1.5, 2, 3.99, 4, 100)] == [0.0, 0.25, 0.25, 0.75, 0.75, 1.0, 1.0]
    assert [counts.quantile(q) for q in (1e-9, 0.25, 0.2500001, 0.75, 0.9, 1.0)] == [1, 1, 2, 2, 4, 4]
    for q in (0, -0.5, 1.0000001, math.nan, math.inf):
        with pytest.raises(ValueError):
            counts.quantile(q)
    with pytest.raises(TypeError):
        counts.quantile("0.5")


def test_a_count_read_off_the_arrays_is_the_mapping_of_its_chances():
    # the same chances as an array of every count (zeros and trailing zeros too) and as a plain mapping
    chances = [0.0, 0.25, 0.5, 0.0, 0.25, 0.0, 0.0]
    raw = array("d", chances).tobytes(), array("d", _compensated_sums(chances)).tobytes(), 0.0
    read = _counts(raw, 2.25)
    plain = Distribution({1: 0.25, 2: 0.5, 4: 0.25}, mean=2.25)
    assert read == plain and plain == read
    assert list(read.probabilities.items()) == [(1, 0.25), (2, 0.5), (4, 0.25)]
    assert len(read.probabilities) == 3
    assert read.probabilities[2.0] == 0.5
    for missing in (0, 3, 2.5, 5, -1, 7, "1", math.nan):
        assert missing not in read.probabilities
    for x in (-1, 0, 1, 1.5, 2, 3.99, 4, 100, math.inf):
        assert read.cdf(x) == plain.cdf(x), x
    for q in (1e-9, 0.25, 0.2500001, 0.75, 0.9, 1.0):
        assert read.quantile(q) == plain.quantile(q), q


def test_a_profile_beyond_its_budget_is_refused_with_its_figures():
    with pytest.raises(StateBudgetError, match=r"needs about \d+ multiply-adds .*beyond the work budget of 1000"):
        run_profile(1, 1000, 100, 500, wait=3, work_budget=1000)
    with pytest.raises(StateBudgetError, match="more than 10 states"):
        run_profile(1, 1000, 100, 500, state_budget=10)
    # the simulated table's smallest chip at the default run: refused at once, not solved for minutes
    with pytest.raises(StateBudgetError, match="multiply-adds"):
        run_profile(0.1, 1000, 100, 500, wait=3)


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"base_unit": 0}, ValueError),
        ({"wait": -1}, ValueError),
        ({"splits": "(1,2"}, ValueError),
        ({"work_budget": 0}, ValueError),
        ({"work_budget": math.nan}, ValueError),
        ({"work_budget": "1e9"}, TypeError),
        ({"splits": [(n, n + 1) for n in range(0, 37, 2)], "wait": 1}, ValueError),
        ({"workers": 0}, ValueError),
        ({"workers": 1025}, ValueError),
        ({"workers": True}, TypeError),
        ({"workers": 2.0}, TypeError),
    ],
)
def test_bad_arguments_are_refused_as_live_odds_refuses_them(arguments, error):
    values = {"base_unit": 1, "initial_balance": 100, "goal": 10, "max_loss": 50, **arguments}
    base = {k: values.pop(k) for k in ("base_unit", "initial_balance", "goal", "max_loss")}
    with pytest.raises(error):
        run_profile(*base.values(), **values)


def test_the_profile_is_the_same_on_any_number_of_threads():
    # enough work for the threads to be used: the spins, the stakes and the cut chains side by side
    alone = run_profile(1, 1000, 100, 500, wait=3, workers=1)
    assert alone.work > 2e8
    assert run_profile(1, 1000, 100, 500, wait=3, workers=3) == alone


@pytest.mark.parametrize(
    "changes, error",
    [
        ({4: (1,) * 36 + (-1,)}, OverflowError),  # a negative count is refused, never wrapped
        ({4: (1,) * 36}, ValueError),
        ({7: 2**32}, OverflowError),
        ({8: 0}, OverflowError),
        ({5: True}, TypeError),
        ({9: 0.0}, ValueError),
        ({5: 0}, ValueError),  # no splits: the core's own check
        ({10: 0}, OverflowError),  # no thread
        ({10: 1025}, OverflowError),
    ],
)
def test_the_solver_refuses_what_does_not_fit(changes, error):
    from vantorel_odds import _solver

    call = [1.0, 100.0, 10.0, 50.0, (1, 1) + (0,) * 35, 1, 200.0, 0, 1000, 1e9, 1]
    assert _solver.profile(*call)["largest_stake"]
    for at, value in changes.items():
        call[at] = value
    with pytest.raises(error):
        _solver.profile(*call)


def test_a_wait_that_never_comes_is_refused_at_once():
    # 2**32 - 1 misses in a row: expected spins beyond a double, found within some 26 000 terms
    with pytest.raises(StateBudgetError, match="needs about inf multiply-adds"):
        run_profile(1, 1000, 100, 500, wait=2**32 - 1)
    # no split on the wheel: every spin misses, and the table's shown results are a streak long enough
    profile = run_profile(1, 1000, 100, 500, splits="(37,38)", wait=2**32 - 1)
    assert profile.spins.probabilities == profile.bets.probabilities
    assert profile.spins.mean == profile.odds.expected_spins == profile.bets.mean
