"""Exact odds of the Vantorel strategy, for the run the player actually plays.

`live_odds` gives the chances of a live run (the player's splits, a stake that
doubles after a loss, the table's split limit, the outcomes "Won", "Lost",
"Tied" and "Table Limit"); `planning_odds` those of the simulated run that
`Vantorel_Percentage` estimates ("yes", "no", None). Both solve the run as an
absorbing Markov chain whose states are the run's own values, computed as the
run computes them, so that each probability is the very number that the
module's 10000-run estimate converges to. `ceiling` gives the best chance any
plan of single bets has at the same goal and loss limit, and `frontier` the
odds of many settings at once, solved in parallel; `run_profile` the exact
distributions of a live run's stakes, spins, lowest balance and largest
stake. `vantorel_odds.table` holds the table's defaults (the strategy's splits, the simulated table's chips) and
the money rules that the stand-in host shares.
"""

from vantorel_odds._solver import StateBudgetError
from vantorel_odds.frontier import Ceiling, FirstBet, FrontierRow, ceiling, frontier
from vantorel_odds.odds import (
    DEFAULT_SPLITS,
    DEFAULT_STATE_BUDGET,
    LIVE_OUTCOMES,
    PLANNING_OUTCOMES,
    SIMULATED_TABLE_CHIPS,
    BaseUnitSearch,
    Candidate,
    Odds,
    best_base_unit,
    live_odds,
    parse_splits,
    planning_odds,
)
from vantorel_odds.profile import Distribution, RunProfile, run_profile

__all__ = [
    "DEFAULT_SPLITS",
    "DEFAULT_STATE_BUDGET",
    "LIVE_OUTCOMES",
    "PLANNING_OUTCOMES",
    "SIMULATED_TABLE_CHIPS",
    "BaseUnitSearch",
    "Candidate",
    "Distribution",
    "Ceiling",
    "FirstBet",
    "FrontierRow",
    "Odds",
    "RunProfile",
    "StateBudgetError",
    "best_base_unit",
    "ceiling",
    "frontier",
    "live_odds",
    "parse_splits",
    "planning_odds",
    "run_profile",
]
