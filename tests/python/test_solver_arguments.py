"""The room every solver gives a table (what the player has, never below a balance of 0) and the checks they share."""

import math
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from vantorel_odds import ceiling, frontier, live_odds, planning_odds
from vantorel_odds.frontier_cli import fair_bound

ABOVE_THE_BALANCE = "max_loss must be at most initial_balance"
# The live odds are solved exactly and the ceiling to a Bellman residual below 1e-12.
SLACK = 1e-12


def cents(low: int, high: int) -> st.SearchStrategy[float]:
    return st.integers(low, high).map(lambda amount: amount / 100)


@st.composite
def tables(draw):
    balance = draw(st.integers(1, 60) | cents(100, 6000))
    goal = draw(st.integers(1, 40) | cents(1, 4000))
    room = draw(st.sampled_from(["below", "at", "above"]))
    if room == "below":
        max_loss = draw(cents(0, round(100 * balance) - 1))
    elif room == "at":
        max_loss = balance
    else:
        max_loss = draw(cents(round(100 * balance) + 1, round(100 * balance) + 6000))
    return dict(
        balance=balance,
        goal=goal,
        max_loss=max_loss,
        chips=draw(st.lists(st.sampled_from([0.1, 0.5, 1, 2, 5]), min_size=1, max_size=2, unique=True)),
        splits=draw(st.lists(st.tuples(st.integers(0, 36), st.integers(0, 36)), min_size=1, max_size=6).map(tuple)),
        split_limit=draw(st.none() | st.sampled_from([0.5, 2, 20])),
        wait=draw(st.integers(0, 2)),
    )


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tables())
def test_no_row_beats_its_ceiling_or_its_fair_bound(table):
    balance, goal, max_loss = table["balance"], table["goal"], table["max_loss"]
    arguments = dict(
        goals=(goal,),
        max_losses=(max_loss,),
        base_units=table["chips"],
        split_lists=[table["splits"], table["splits"][:1]],
        split_limit=table["split_limit"],
        wait=table["wait"],
        workers=1,
    )
    if max_loss > balance:
        # The live run would stake money below a balance of 0: refused before any solve, in both.
        with pytest.raises(ValueError, match=ABOVE_THE_BALANCE):
            frontier(balance, **arguments)
        with pytest.raises(ValueError, match=ABOVE_THE_BALANCE):
            live_odds(table["chips"][0], balance, goal, max_loss, splits=table["splits"])
        # The ceiling keeps the room the balance holds.
        chip = table["chips"][0]
        assert ceiling(balance, goal, max_loss, chip) == ceiling(balance, goal, balance, chip)
        return
    for row in frontier(balance, **arguments):
        bound = fair_bound(row, balance)
        assert row.ceiling <= bound + SLACK, row
        assert row.won <= bound + SLACK, row
        assert row.won <= row.ceiling + SLACK, row
        assert min(row.odds.final_balance) >= 0, row


@pytest.mark.parametrize(
    "balance, goal, max_loss, chip, splits, split_limit, on_the_table",
    [
        # Two splits of up to 2 each: 4 on the table in one spin, where one split may stake 2. Won 10.81 % at a
        # ceiling of 10.71 % when its one bet was held to the split limit.
        (5, 31, 4, 2, ((0, 1), (2, 3)), 2, 4),
        # Three of 0.7 are 2.1, three chips, where 3 * 0.7 in floats (2.0999999999999996) holds only two.
        (2.8, 12.6, 2.8, 0.7, ((0, 1), (1, 2), (2, 3)), 0.7, 2.1),
    ],
)
def test_a_rows_ceiling_stakes_what_the_row_has_on_the_table_in_one_spin(
    balance, goal, max_loss, chip, splits, split_limit, on_the_table
):
    (row,) = frontier(
        balance,
        goals=(goal,),
        max_losses=(max_loss,),
        base_units=(chip,),
        split_lists=[splits],
        split_limit=split_limit,
        workers=1,
    )
    assert row.won <= row.ceiling + SLACK, row
    assert row.ceiling == ceiling(balance, goal, max_loss, chip, max_stake=on_the_table).chance
    assert row.ceiling > ceiling(balance, goal, max_loss, chip, max_stake=len(splits) * split_limit - 1e-9).chance


@pytest.mark.xfail(
    strict=True,
    reason="the ceiling knows single bets only: four splits of one chip each are one bet on 8 numbers at 3.5 to 1",
)
def test_a_row_whose_splits_make_a_bet_the_ceiling_lacks_stays_below_it():
    # At 4 chips above the floor and 14 to win, the four splits reach the goal in one spin with 8 numbers of 37:
    # 21.62 %, where the best plan of single bets has 21.57 %, whatever the stake cap.
    (row,) = frontier(
        4, goals=(14,), max_losses=(4,), base_units=(1,), split_lists=[((1, 2), (4, 5), (7, 8), (10, 11))], workers=1
    )
    assert row.won <= row.ceiling + SLACK, row


def test_the_reported_table_is_refused_and_the_ceiling_keeps_its_room():
    arguments = dict(goals=(100,), max_losses=(2000,), base_units=(1, 0.1), split_limit=200, wait=3)
    with pytest.raises(
        ValueError, match=re.escape(ABOVE_THE_BALANCE + ", 1000 (no stake goes below a balance of 0), not 2000")
    ):
        frontier(1000, **arguments)
    assert ceiling(1000, 100, 2000, 1, max_stake=200) == ceiling(1000, 100, 1000, 1, max_stake=200)
    # At the limit the room is the whole balance, and the row stays below both bounds.
    for row in frontier(1000, **{**arguments, "max_losses": (1000,), "base_units": (1,)}):
        assert row.won <= row.ceiling + SLACK <= 1000 / 1100 + 2 * SLACK


def test_the_simulated_run_keeps_the_modules_rules_above_the_balance():
    # Vantorel_Percentage plays such a run on below a balance of 0; test_odds holds these odds to its estimates.
    assert min(planning_odds(1, 100, 10, 150).final_balance) < 0


TABLE = dict(initial_balance=1000, goal=100, max_loss=500, base_unit=1, split_limit=None)
SOLVERS = {
    "planning_odds": lambda t: planning_odds(t["base_unit"], t["initial_balance"], t["goal"], t["max_loss"]),
    "live_odds": lambda t: live_odds(
        t["base_unit"], t["initial_balance"], t["goal"], t["max_loss"], split_limit=t["split_limit"]
    ),
    "ceiling": lambda t: ceiling(t["initial_balance"], t["goal"], t["max_loss"], t["base_unit"]),
    "frontier": lambda t: frontier(
        t["initial_balance"],
        goals=(t["goal"],),
        max_losses=(t["max_loss"],),
        base_units=(t["base_unit"],),
        split_limit=t["split_limit"],
    ),
}


# frontier takes lists of goals, loss limits and chips, and names those arguments in its messages.
LISTS = {"goal": "goals", "max_loss": "max_losses", "base_unit": "base_units"}


@pytest.mark.parametrize(
    "amounts, solvers, error, text",
    [
        (dict(base_unit=0), SOLVERS, ValueError, "base_unit must be above 0 (a stake of 0 never ends a run), not 0"),
        (dict(base_unit=True), SOLVERS, TypeError, "{base_unit} must be an int or a float, not bool"),
        (dict(goal="100"), SOLVERS, TypeError, "{goal} must be an int or a float, not str"),
        (dict(initial_balance=math.nan), SOLVERS, ValueError, "initial_balance must be a finite number, not nan"),
        (dict(max_loss=1e13), SOLVERS, ValueError, "{max_loss} must be within ±1e+12, not 10000000000000.0"),
        (dict(max_loss=-1), ["ceiling", "frontier"], ValueError, "max_loss must be at least 0, not -1"),
        (dict(initial_balance=-1, max_loss=0), ["ceiling"], ValueError, "initial_balance must be at least 0, not -1"),
        (
            dict(initial_balance=500, max_loss=600),
            ["live_odds", "frontier"],
            ValueError,
            "max_loss must be at most initial_balance, 500 (no stake goes below a balance of 0), not 600",
        ),
        (dict(split_limit=-1), ["live_odds", "frontier"], ValueError, "split_limit must be at least 0, not -1"),
        (dict(split_limit="5"), ["live_odds", "frontier"], TypeError, "split_limit must be an int or a float, not str"),
    ],
)
def test_every_solver_refuses_a_bad_amount_with_the_same_message(amounts, solvers, error, text):
    for name in solvers:
        names = LISTS if name == "frontier" else {key: key for key in LISTS}
        with pytest.raises(error, match="^" + re.escape(text.format(**names)) + "$") as raised:
            SOLVERS[name]({**TABLE, **amounts})
        assert raised.type is error, name
