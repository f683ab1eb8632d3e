"""The exact odds of the live run a session is about to play, and where its result falls.

Beside the module's 10000-run estimate (which scores the simulator's rules),
the session shows the exact chances of the run it really plays: the form's
splits and wait, the table's split limit, and how that compares with the best
chance any plan of single bets has at this table and with the fair-game bound.
At the end it says how likely the run's outcome was and where its final
balance lies in the distribution.
"""

from __future__ import annotations

import argparse
from collections.abc import Mapping
from decimal import Decimal
from typing import TYPE_CHECKING, Any, Union

from kestrava_table import CHIPS_BY_CURRENCY, as_host_number
from session_options import money, splits_of

if TYPE_CHECKING:
    from vantorel_odds import Odds

try:
    import vantorel_odds
except ImportError:  # the package is installed with the modules; a bare module build may lack it
    vantorel_odds = None  # type: ignore[assignment]  # checked before every use

# Money of the session: the Decimals of its options, or a host number.
Amount = Union[int, float, Decimal]


def _number(value: Amount) -> int | float:
    """Host money (Decimal from the command line) as the int or float the strategy gets."""
    return as_host_number(value) if isinstance(value, Decimal) else value


def _wait(text: object) -> int:
    """The wait count as the form hands it to the strategy: empty means 0."""
    text = str(text).strip()
    return int(text) if text else 0


def announce(base_unit: Amount, options: argparse.Namespace) -> Odds | None:
    """Prints the exact odds of the live run about to be played; returns them (None if not available)."""
    if vantorel_odds is None:
        print("Exact odds: the package vantorel_odds is not installed")
        return None
    try:
        odds = vantorel_odds.live_odds(
            _number(base_unit),
            _number(options.balance),
            _number(options.goal),
            _number(options.max_loss),
            splits=options.splits or None,
            split_limit=_number(options.split_limit),
            wait=_wait(options.wait),
        )
    except (vantorel_odds.StateBudgetError, ValueError, TypeError) as error:
        print(f"Exact odds: not available ({error})")
        return None
    outcomes = ", ".join(f"{name} {100 * p:.2f} %" for name, p in odds.outcomes.items() if p > 0)
    print(
        f"Exact odds of this live run: {outcomes}; expected {odds.expected_spins:.0f} spins "
        f"({odds.expected_bets:.0f} with a stake), expected loss {money(0.0 - odds.expected_profit, options.currency)} "
        f"(sd {money(odds.profit_sd, options.currency)}), {odds.states} states"
    )
    compare_with_the_ceiling(base_unit, odds, options)
    return odds


def compare_with_the_ceiling(base_unit: Amount, odds: Odds, options: argparse.Namespace) -> None:
    """Prints the run's chance of "Won" beside the best any plan of single bets can do at this table.

    Every chip of a table is a multiple of its finest, which so allows every plan the others allow: the
    ceiling at that chip is the table's. Its one bet may stake what the run can have on the table in one
    spin, the split limit on each of the run's splits (a smaller cap would let the run beat it)."""
    chip = _number(min(Decimal(chip) for chip in CHIPS_BY_CURRENCY[options.currency]))
    on_the_table = len(splits_of(options.splits)) * Decimal(options.split_limit)
    # No stake passes the balance plus the goal: a larger cap binds nothing (and may pass the money range).
    binds = on_the_table < Decimal(options.balance) + Decimal(options.goal)
    try:
        best = vantorel_odds.ceiling(
            _number(options.balance),
            _number(options.goal),
            _number(options.max_loss),
            chip,
            max_stake=_number(on_the_table) if binds else None,
        )
    except (ValueError, TypeError) as error:
        print(f"Best single-bet plan: not available ({error})")
        return
    print(
        f"this strategy at {_number(base_unit)}: {100 * odds.success:.1f} %; best single-bet plan at this table: "
        f"{100 * best.chance:.1f} %; no plan can exceed {100 * best.fair_bound:.1f} %"
    )


def place_result(odds: Odds | None, record: Mapping[str, Any], currency: str) -> None:
    """Prints how likely the run's outcome was and where its final balance lies.

    `record` holds the run record's items by name, as the strategy handed them."""
    if odds is None:
        return
    outcome, balance = record["result"], float(record["balance"])
    below = sum(p for b, p in odds.final_balance.items() if b < balance)
    at = sum(p for b, p in odds.final_balance.items() if b == balance)
    print(
        f"Result in the exact distribution: {outcome} had a chance of {100 * odds.outcomes.get(outcome, 0.0):.2f} %; "
        f"the final balance {money(balance, currency)} has {100 * at:.2f} %, with {100 * below:.2f} % of runs ending lower "
        f"and {100 * max(1.0 - below - at, 0.0):.2f} % higher"
    )
