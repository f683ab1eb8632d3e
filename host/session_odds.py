"""The exact odds of the live run a session is about to play, and where its result falls.

Beside the module's 10000-run estimate (which scores the simulator's rules),
the session shows the exact chances of the run it really plays: the form's
splits and wait, the table's split limit, and how that compares with the best
chance any plan of single bets has at this table and with the fair-game bound.
Beside the odds, one line in plain words of the way there: how long runs
last at the table, how low the balance falls with a stake on, how much money
a run puts on the table at once. At the end it says how likely the run's
outcome was, where its final balance lies in the distribution, and where its
own spins, lowest balance and largest stake lie in theirs.
"""

from __future__ import annotations

import argparse
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from decimal import Decimal
from typing import TYPE_CHECKING, Any, Optional, Union

from kestrava_table import CHIPS_BY_CURRENCY, as_host_number
from session_options import money, splits_of

if TYPE_CHECKING:
    from kestrava_table import SpinRecord

    from vantorel_odds import Odds, RunProfile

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


@dataclass(frozen=True)
class Announced:
    """What the session said before play: the run's exact odds, and its profile when within reach."""

    odds: Odds
    profile: Optional[RunProfile]


def _arguments(base_unit: Amount, options: argparse.Namespace) -> tuple[tuple[Any, ...], dict[str, Any]]:
    """The live run's arguments as the package takes them."""
    return (
        (_number(base_unit), _number(options.balance), _number(options.goal), _number(options.max_loss)),
        {"splits": options.splits or None, "split_limit": _number(options.split_limit), "wait": _wait(options.wait)},
    )


def _duration(seconds: float) -> str:
    hours, minutes = divmod(round(seconds / 60), 60)
    return f"{hours} h {minutes:02d}"


def announce(base_unit: Amount, options: argparse.Namespace) -> Announced | None:
    """Prints the exact odds of the live run about to be played and its profile; returns them (None if not available)."""
    if vantorel_odds is None:
        print("Exact odds: the package vantorel_odds is not installed")
        return None
    arguments, keywords = _arguments(base_unit, options)
    try:
        odds = vantorel_odds.live_odds(*arguments, **keywords)
    except (vantorel_odds.StateBudgetError, ValueError, TypeError) as error:
        print(f"Exact odds: not available ({error})")
        return None
    outcomes = ", ".join(f"{name} {100 * p:.2f} %" for name, p in odds.outcomes.items() if p > 0)
    print(
        f"Exact odds of this live run: {outcomes}; expected {odds.expected_spins:.0f} spins "
        f"({odds.expected_bets:.0f} with a stake), expected loss {money(0.0 - odds.expected_profit, options.currency)} "
        f"(sd {money(odds.profit_sd, options.currency)}), {odds.states} states"
    )
    profile = announce_profile(arguments, keywords, options)
    compare_with_the_ceiling(base_unit, odds, options)
    return Announced(odds, profile)


def announce_profile(
    arguments: tuple[Any, ...], keywords: dict[str, Any], options: argparse.Namespace
) -> RunProfile | None:
    """Prints the run's way there in plain words: its time at the table, its lowest balance, its largest stake."""
    try:
        profile = vantorel_odds.run_profile(*arguments, **keywords)
    except vantorel_odds.StateBudgetError as error:
        print(f"The run's way there: beyond reach ({error})")
        return None
    if profile.bets.mean == 0:
        print("The run's way there: it cannot place its first stake")
        return profile
    within = _duration(profile.spins.quantile(0.9) * options.round_seconds)
    low = profile.lowest_balance.quantile(0.25)
    top = max(profile.largest_stake.probabilities)
    print(
        f"9 runs in 10 end within {within} at the table; in 1 run of 4 the balance falls to "
        f"{money(low, options.currency)} or lower with a stake on; "
        f"{100 * profile.largest_stake.probabilities[top]:.0f} % of runs put {money(top, options.currency)} "
        "on the table at once"
    )
    return profile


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


def place_result(
    announced: Announced | None,
    record: Mapping[str, Any],
    currency: str,
    spins: Sequence[SpinRecord] = (),
) -> None:
    """Prints how likely the run's outcome was and where its final balance lies, and where its way there lies.

    `record` holds the run record's items by name, as the strategy handed them; `spins` are the table's
    spins of the run, from which its spins, lowest balance and largest stake are read."""
    if announced is None:
        return
    odds = announced.odds
    outcome, balance = record["result"], float(record["balance"])
    below = sum(p for b, p in odds.final_balance.items() if b < balance)
    at = sum(p for b, p in odds.final_balance.items() if b == balance)
    print(
        f"Result in the exact distribution: {outcome} had a chance of {100 * odds.outcomes.get(outcome, 0.0):.2f} %; "
        f"the final balance {money(balance, currency)} has {100 * at:.2f} %, with {100 * below:.2f} % of runs ending lower "
        f"and {100 * max(1.0 - below - at, 0.0):.2f} % higher"
    )
    profile = announced.profile
    if profile is None:
        return
    staked = [spin for spin in spins if spin.staked > 0]
    # Right after a stake is booked the table's balance is the one after the spin less what it paid.
    lowest = min([odds.initial_balance, *(float(spin.balance_after - spin.paid) for spin in staked)])
    largest = max([0.0, *(float(spin.staked) for spin in staked)])
    count = len(spins)
    print(
        f"Its way there: {count} spins, {100 * (1.0 - profile.spins.cdf(count)):.1f} % of runs last longer; "
        f"lowest balance {money(lowest, currency)}, "
        f"{100 * profile.lowest_balance.cdf(lowest):.1f} % of runs fall as low or lower; largest stake {money(largest, currency)}, "
        f"{100 * (1.0 - profile.largest_stake.cdf(largest)):.1f} % of runs put more on the table"
    )
