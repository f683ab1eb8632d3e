"""vantorel-odds: the exact odds of every chip of a table at one balance, goal and loss limit.

For each chip as the base unit: the exact odds of the live run (the player's
splits, the table's split limit, the wait for misses), the exact odds of the
simulated run that Vantorel_Optimal_Base_Unit scores, what its 10000-run
estimate shows (the binomial interval around the exact chance, or with
--module-estimate one real call of the module), the expected spins and time
at the table and the expected loss. --json prints the same as JSON; --plot
draws the live chance of reaching the goal against the goal or the loss limit.
"""

from __future__ import annotations

import argparse
import importlib
import json
import math
import sys
import time
from pathlib import Path
from typing import Any, Optional, Sequence

from vantorel_odds._solver import StateBudgetError
from vantorel_odds.estimate import Estimate, binomial_interval, module_estimate
from vantorel_odds.odds import (
    DEFAULT_STATE_BUDGET,
    SIMULATED_TABLE_CHIPS,
    Money,
    Odds,
    live_odds,
    parse_splits,
    planning_odds,
)


def host_number(text: str) -> Money:
    """A money value as the host passes it: an int when written as one, else a float."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def chip_list(text: str) -> list[Money]:
    chips = [host_number(part.strip()) for part in text.split(",") if part.strip()]
    if not chips:
        raise argparse.ArgumentTypeError("no chips given")
    return chips


def split_limit(text: str) -> Optional[Money]:
    return None if text.lower() == "none" else host_number(text)


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="vantorel-odds", description=__doc__.split("\n\n")[0])
    parser.add_argument("--balance", type=host_number, default=1000, help="initial balance (1000)")
    parser.add_argument("--goal", type=host_number, default=100, help="profit at which the run stops (100)")
    parser.add_argument("--max-loss", type=host_number, default=500, help="loss limit (500)")
    parser.add_argument(
        "--chips",
        type=chip_list,
        default=list(SIMULATED_TABLE_CHIPS),
        help="the table's chips, the candidate base units (the simulated table's: 0.1,0.5,1,5,25,100)",
    )
    parser.add_argument("--splits", default="", help='splits as typed in the form, e.g. "(1,2),(5,8)" (the 13 default)')
    parser.add_argument(
        "--split-limit", type=split_limit, default=200, help="the table's limit on one split, or 'none' (200)"
    )
    parser.add_argument("--wait", type=int, default=3, help="misses in a row waited for before a fresh bet (3)")
    parser.add_argument("--seconds-per-spin", type=float, default=25.0, help="length of one round at the table (25)")
    parser.add_argument(
        "--state-budget",
        type=int,
        default=DEFAULT_STATE_BUDGET,
        help=f"largest chain solved exactly, in states ({DEFAULT_STATE_BUDGET})",
    )
    parser.add_argument(
        "--module-estimate",
        action="store_true",
        help="also run Vantorel_Percentage once per chip (needs the modules and the host's Kestrava)",
    )
    parser.add_argument(
        "--host-dir",
        type=Path,
        default=None,
        help="folder of the host's Kestrava and Live_Graph, for --module-estimate",
    )
    parser.add_argument("--json", action="store_true", help="print JSON instead of the table")
    parser.add_argument(
        "--plot",
        type=Path,
        default=None,
        metavar="FILE",
        help="draw the live chance of reaching the goal for each chip into FILE (PNG, needs matplotlib)",
    )
    parser.add_argument(
        "--plot-against", choices=("goal", "max-loss"), default="goal", help="what the plot varies (goal)"
    )
    parser.add_argument("--plot-points", type=int, default=25, help="points per curve (25)")
    return parser.parse_args(argv)


def solve(kind: str, chip: Money, options: argparse.Namespace) -> tuple[Optional[Odds], Optional[str], float]:
    """The odds of one rule set for one chip, or the reason they are out of reach, and the seconds taken."""
    started = time.perf_counter()
    try:
        if kind == "live":
            odds = live_odds(
                chip,
                options.balance,
                options.goal,
                options.max_loss,
                splits=options.splits,
                split_limit=options.split_limit,
                wait=options.wait,
                state_budget=options.state_budget,
            )
        else:
            odds = planning_odds(
                chip, options.balance, options.goal, options.max_loss, state_budget=options.state_budget
            )
    except StateBudgetError as error:
        return None, str(error), time.perf_counter() - started
    return odds, None, time.perf_counter() - started


def load_module(options: argparse.Namespace) -> Any:
    if options.host_dir is not None:
        sys.path.insert(0, str(options.host_dir))
    try:
        return importlib.import_module("Vantorel")
    except ImportError as error:
        raise SystemExit(
            f"vantorel-odds: --module-estimate needs the module Vantorel and the host's Kestrava "
            f"and Live_Graph (try --host-dir host): {error}"
        ) from None


def odds_record(odds: Optional[Odds], reason: Optional[str], seconds: float, spin_seconds: float) -> dict[str, Any]:
    if odds is None:
        return {"error": reason, "solve_seconds": seconds}
    return {
        "outcomes": {("None" if k is None else k): v for k, v in odds.outcomes.items()},
        "expected_bets": odds.expected_bets,
        "expected_spins": odds.expected_spins,
        "expected_seconds": odds.expected_spins * spin_seconds,
        "expected_profit": odds.expected_profit,
        "profit_sd": odds.profit_sd,
        "states": odds.states,
        "memory_bytes": odds.memory_bytes,
        "solve_seconds": seconds,
    }


def rows(options: argparse.Namespace) -> list[dict[str, Any]]:
    vantorel = load_module(options) if options.module_estimate else None
    result = []
    for chip in options.chips:
        live, live_reason, live_seconds = solve("live", chip, options)
        planning, planning_reason, planning_seconds = solve("planning", chip, options)
        estimate: Optional[Estimate] = None
        if vantorel is not None:
            estimate = module_estimate(vantorel, chip, options.balance, options.goal, options.max_loss)
        elif planning is not None:
            estimate = binomial_interval(planning.success)
        result.append(
            {
                "base_unit": chip,
                "live": odds_record(live, live_reason, live_seconds, options.seconds_per_spin),
                "planning": odds_record(planning, planning_reason, planning_seconds, options.seconds_per_spin),
                "estimate": None
                if estimate is None
                else {
                    "source": estimate.source,
                    "percent": estimate.percent,
                    "low": estimate.low,
                    "high": estimate.high,
                },
            }
        )
    return result


def duration(seconds: float) -> str:
    if not math.isfinite(seconds):
        return "never"
    minutes = round(seconds / 60)
    if minutes < 60:
        return f"{minutes} min"
    hours, minutes = divmod(minutes, 60)
    if hours < 48:
        return f"{hours} h {minutes:02d}"
    return f"{hours / 24:.1f} days"


def percent(value: float) -> str:
    return f"{100 * value:6.2f} %"


def print_table(options: argparse.Namespace, table: list[dict[str, Any]]) -> None:
    splits = parse_splits(options.splits)
    limit = "none" if options.split_limit is None else options.split_limit
    print(
        f"Exact odds at balance {options.balance}, goal {options.goal}, loss limit {options.max_loss}; "
        f"live run: {len(splits)} splits, split limit {limit}, wait {options.wait}, "
        f"{options.seconds_per_spin:g} s per spin"
    )
    source = (
        "one Vantorel_Percentage call, normal 95 %"
        if options.module_estimate
        else "95 % of 10000-run estimates, binomial around the exact chance"
    )
    header = (
        f"{'chip':>6}  {'live Won':>9} {'Lost':>9} {'Tbl Limit':>9}  {'plan yes':>9}  "
        f"{'10000-run estimate':>22}  {'exp. spins':>10} {'time':>10}  {'exp. loss':>10} {'sd':>8}  "
        f"{'states live/plan':>17}"
    )
    print(header)
    print("-" * len(header))
    for row in table:
        live, planning, estimate = row["live"], row["planning"], row["estimate"]
        if "error" in live:
            live_part = f"{'out of budget':>29}"
            spins = f"{'':>10} {'':>10}  {'':>10} {'':>8}"
            live_states = "-"
        else:
            o = live["outcomes"]
            live_part = f"{percent(o['Won'])} {percent(o['Lost'])} {percent(o['Table Limit'])}"
            spins = (
                f"{live['expected_spins']:10.1f} {duration(live['expected_seconds']):>10}  "
                f"{0.0 - live['expected_profit']:10.2f} {live['profit_sd']:8.2f}"
            )
            live_states = str(live["states"])
        plan_part = f"{'too big':>9}" if "error" in planning else percent(planning["outcomes"]["yes"])
        plan_states = "-" if "error" in planning else str(planning["states"])
        if estimate is None:
            estimate_part = f"{'(--module-estimate)':>22}"
        elif estimate["percent"] is not None:
            estimate_part = f"{estimate['percent']:6.2f} ({estimate['low']:5.2f}-{estimate['high']:5.2f})"
        else:
            estimate_part = f"{estimate['low']:6.2f} - {estimate['high']:6.2f} %"
        print(
            f"{row['base_unit']!s:>6}  {live_part}  {plan_part}  {estimate_part:>22}  {spins}  "
            f"{live_states + '/' + plan_states:>17}"
        )
    print(f"Estimate: {source}. Expected loss: the balance lost on average (negative: won).")
    for row in table:
        for kind in ("live", "planning"):
            if "error" in row[kind]:
                print(f"  {row['base_unit']} {kind}: {row[kind]['error']}")


def plot(options: argparse.Namespace, path: Path) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise SystemExit("vantorel-odds: --plot needs matplotlib (pip install matplotlib)") from None
    against_goal = options.plot_against == "goal"
    centre = options.goal if against_goal else options.max_loss
    count = max(options.plot_points, 2)
    values = [centre * (0.2 + 1.8 * i / (count - 1)) for i in range(count)]
    figure, axes = plt.subplots(figsize=(8, 5))
    for chip in options.chips:
        xs, ys = [], []
        for value in values:
            goal, max_loss = (value, options.max_loss) if against_goal else (options.goal, value)
            try:
                odds = live_odds(
                    chip,
                    options.balance,
                    goal,
                    max_loss,
                    splits=options.splits,
                    split_limit=options.split_limit,
                    state_budget=options.state_budget,
                )
            except StateBudgetError:
                continue
            xs.append(value)
            ys.append(100 * odds.success)
        axes.plot(xs, ys, marker=".", label=f"base unit {chip}")
    axes.axvline(centre, color="grey", linewidth=0.8, linestyle=":")
    axes.set_xlabel("goal" if against_goal else "loss limit")
    axes.set_ylabel("exact chance of reaching the goal, %")
    fixed = f"loss limit {options.max_loss}" if against_goal else f"goal {options.goal}"
    limit = "none" if options.split_limit is None else options.split_limit
    axes.set_title(f"Live run at balance {options.balance}, {fixed}, split limit {limit}")
    axes.set_ylim(0, 100)
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    if arguments[:1] == ["frontier"]:  # vantorel-odds frontier ...: its own command
        return int(importlib.import_module("vantorel_odds.frontier_cli").main(arguments[1:]))
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        table = rows(options)
        if options.plot is not None:
            plot(options, options.plot)
    except (TypeError, ValueError) as error:
        print(f"vantorel-odds: {error}", file=sys.stderr)
        return 2
    if options.json:
        parameters = {
            "balance": options.balance,
            "goal": options.goal,
            "max_loss": options.max_loss,
            "splits": [list(p) for p in parse_splits(options.splits)],
            "split_limit": options.split_limit,
            "wait": options.wait,
            "seconds_per_spin": options.seconds_per_spin,
        }
        print(json.dumps({"parameters": parameters, "chips": table}, indent=2))
    else:
        print_table(options, table)
    if options.plot is not None and not options.json:
        print(f"Plot: {options.plot}")
    return 0
