"""vantorel-odds profile: how long a live run lasts, how low its balance falls and how big a stake it books.

For one base unit at one balance, goal and loss limit: the exact odds of the
live run and the mean and the 50, 90 and 99 % points of four distributions,
the stakes it books, the spins it plays (waits included, also as time at the
table), the lowest balance its book shows with a stake booked and the largest
stake it puts on the table. --json prints the same, with the whole
distribution of the last two; --plot draws the chance that the run is still
going against time at the table, the lowest balance with the loss limit
marked, and the stakes the run may reach.
"""

from __future__ import annotations

import argparse
import json
import sys
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any, Optional

from vantorel_odds import options as checks
from vantorel_odds._solver import StateBudgetError
from vantorel_odds.display import duration, write_plot
from vantorel_odds.odds import DEFAULT_STATE_BUDGET
from vantorel_odds.profile import DEFAULT_WORK_BUDGET, Distribution, RunProfile, run_profile
from vantorel_odds.rim import command, files

if TYPE_CHECKING:  # matplotlib is imported only when a plot is drawn
    from matplotlib.figure import Figure

PROGRAM = "vantorel-odds profile"
POINTS = (0.5, 0.9, 0.99)
NAMES = ("bets", "spins", "lowest_balance", "largest_stake")


def positive_number(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"{text!r}: the budget must be more than 0")
    return value


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    """The checked options; a bad value or combination ends the process with argparse's error (status 2)."""
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter
    )
    checks.add_balance(parser)
    checks.add_goal_and_loss(parser)
    parser.add_argument("--base-unit", type=checks.amount, default=1, help="the stake on one split (1)")
    checks.add_splits(parser, 'splits as typed in the form, e.g. "(1,2),(5,8)"')
    checks.add_split_limit_and_wait(parser)
    checks.add_seconds_per_spin(parser)
    checks.add_state_budget(parser, DEFAULT_STATE_BUDGET, f"largest chain solved, in states ({DEFAULT_STATE_BUDGET})")
    parser.add_argument(
        "--work-budget",
        type=positive_number,
        default=DEFAULT_WORK_BUDGET,
        help=f"most multiply-adds the distributions may take ({DEFAULT_WORK_BUDGET:g})",
    )
    parser.add_argument("--json", action="store_true", help="print JSON instead of the table")
    checks.add_plot(parser, "draw the profile into FILE")
    options = parser.parse_args(argv)
    checks.refuse(
        parser,
        (
            ("--max-loss", checks.loss_limit_problem(options.max_loss, options.balance)),
            ("--split-limit", checks.split_limit_problem(options.split_limit, options.base_unit)),
            ("--wait", checks.wait_problem(options.wait, checks.splits_of(options.splits), options.seconds_per_spin)),
        ),
    )
    return options


def solve(options: argparse.Namespace) -> RunProfile:
    return run_profile(
        options.base_unit,
        **checks.live_run(options),
        state_budget=options.state_budget,
        work_budget=options.work_budget,
    )


def points(distribution: Distribution) -> dict[str, float]:
    return {f"{100 * q:g}": distribution.quantile(q) for q in POINTS}


def record(profile: RunProfile, options: argparse.Namespace) -> dict[str, Any]:
    """The profile as JSON: each distribution's mean and points, the whole of the lowest balance and largest stake."""
    result: dict[str, Any] = {
        "parameters": {
            "balance": options.balance,
            "goal": options.goal,
            "max_loss": options.max_loss,
            "base_unit": options.base_unit,
            "splits": [list(pair) for pair in checks.splits_of(options.splits)],
            "split_limit": options.split_limit,
            "wait": options.wait,
            "seconds_per_spin": options.seconds_per_spin,
        },
        "outcomes": profile.odds.outcomes,
    }
    for name in NAMES:
        distribution: Distribution = getattr(profile, name)
        entry: dict[str, Any] = {"mean": distribution.mean, "points": points(distribution)}
        if name == "spins":
            entry["seconds"] = {
                "mean": distribution.mean * options.seconds_per_spin,
                "points": {key: value * options.seconds_per_spin for key, value in points(distribution).items()},
            }
        if name in ("bets", "spins"):
            entry["tail"] = distribution.tail
        else:
            entry["probabilities"] = [[value, p] for value, p in distribution.probabilities.items()]
        result[name] = entry
    return result


def print_table(profile: RunProfile, options: argparse.Namespace) -> None:
    limit = "none" if options.split_limit is None else options.split_limit
    splits = checks.splits_of(options.splits)
    print(
        f"Profile of the live run at balance {options.balance}, goal {options.goal}, loss limit {options.max_loss}, "
        f"base unit {options.base_unit}; {len(splits)} splits, split limit {limit}, wait {options.wait}, "
        f"{options.seconds_per_spin:g} s per spin"
    )
    print("  ".join(f"{outcome} {100 * p:.2f} %" for outcome, p in profile.odds.outcomes.items()))
    header = f"{'':16}{'mean':>12}{'50 %':>12}{'90 %':>12}{'99 %':>12}"
    print(header)
    print("-" * len(header))

    def line(label: str, mean: str, values: Sequence[str]) -> None:
        print(f"{label:16}{mean:>12}" + "".join(f"{value:>12}" for value in values))

    seconds = options.seconds_per_spin
    line("stakes booked", f"{profile.bets.mean:.1f}", [f"{v:g}" for v in points(profile.bets).values()])
    line("spins", f"{profile.spins.mean:.1f}", [f"{v:g}" for v in points(profile.spins).values()])
    line(
        "time at table",
        duration(profile.spins.mean * seconds),
        [duration(v * seconds) for v in points(profile.spins).values()],
    )
    for label, name in (("lowest balance", "lowest_balance"), ("largest stake", "largest_stake")):
        distribution: Distribution = getattr(profile, name)
        line(label, f"{distribution.mean:.2f}", [f"{v:.2f}" for v in points(distribution).values()])
    print(
        "The lowest balance is the least the book shows with a stake booked; the largest stake is the whole bet "
        "on the table."
    )


def draw(profile: RunProfile, options: argparse.Namespace) -> Figure:
    """One figure: the chance the run goes on against time, the lowest balance, the largest stake."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(12, 4))
    FigureCanvasAgg(figure)
    going, lowest, stakes = figure.subplots(1, 3)
    # Up to where all but one run in a thousand have ended: the tail beyond says nothing to the eye.
    last = profile.spins.quantile(0.999)
    counts = [count for count in profile.spins.probabilities if count <= last]
    hours = [count * options.seconds_per_spin / 3600 for count in counts]
    still = [100 * (1.0 - profile.spins.cdf(count)) for count in counts]
    going.step([0.0, *hours], [100.0, *still], where="post")
    going.set_xlabel("time at the table, hours")
    going.set_ylabel("chance the run is still going, %")
    going.set_ylim(0, 100)
    going.set_xlim(0, hours[-1] if hours and hours[-1] > 0 else 1)
    going.grid(True, alpha=0.3)
    values = list(profile.lowest_balance.probabilities)
    lowest.bar(
        values,
        [100 * p for p in profile.lowest_balance.probabilities.values()],
        width=max(0.01, (max(values) - min(values)) / 200 if len(values) > 1 else 1.0),
    )
    limit = profile.odds.initial_balance - options.max_loss
    lowest.axvline(limit, color="red", linestyle="--", linewidth=1, label=f"loss limit: balance {limit:.2f}")
    lowest.set_xlabel("lowest balance with a stake booked")
    lowest.set_ylabel("chance, %")
    lowest.legend()
    lowest.grid(True, alpha=0.3)
    labels = [f"{value:g}" for value in profile.largest_stake.probabilities]
    stakes.bar(labels, [100 * p for p in profile.largest_stake.probabilities.values()])
    stakes.set_xlabel("largest stake on the table")
    stakes.set_ylabel("chance, %")
    stakes.grid(True, axis="y", alpha=0.3)
    figure.suptitle(
        f"Live run at balance {options.balance}, goal {options.goal}, loss limit {options.max_loss}, "
        f"base unit {options.base_unit}, wait {options.wait}"
    )
    figure.tight_layout()
    return figure


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    return command.run(PROGRAM, lambda: run(arguments))


def run(arguments: Sequence[str]) -> int:
    options = parse_arguments(arguments)
    try:
        profile = solve(options)
    except StateBudgetError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    if options.json:
        print(json.dumps(record(profile, options), indent=2), flush=True)
    else:
        print_table(profile, options)
    if options.plot is not None:
        try:
            write_plot(draw(profile, options), options.plot)
        except OSError as error:
            print(f"{PROGRAM}: cannot write the plot to {options.plot}: {files.reason(error)}", file=sys.stderr)
            return 1
        if not options.json:
            print(f"Plot: {options.plot}", flush=True)
    return 0
