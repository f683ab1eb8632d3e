"""The checks every solver shares: the same argument refused with the same message by each."""

import math
import re

import pytest

from vantorel_odds import ceiling, frontier, live_odds, planning_odds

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
