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
import sys
import time
from typing import TYPE_CHECKING, Any, Optional, Sequence

from vantorel_odds import options as checks
from vantorel_odds._solver import StateBudgetError
from vantorel_odds.display import duration, write_plot
from vantorel_odds.estimate import Estimate, binomial_interval, module_estimate
from vantorel_odds.odds import DEFAULT_STATE_BUDGET, Odds, live_odds, planning_odds
from vantorel_odds.profile import run_profile
from vantorel_odds.rim import command, files
from vantorel_odds.table import MONEY_LIMIT, SIMULATED_TABLE_CHIPS, Money

if TYPE_CHECKING:  # matplotlib is imported only when a plot is drawn
    from matplotlib.figure import Figure

PROGRAM = "vantorel-odds"


COLUMN_GUIDE = """\
The table's columns, one row per chip (the base unit):
  live Won, Lost, Tied, Tbl Limit  exact chances of the live run's outcomes (the run Vantorel_Strategy plays)
  plan yes            exact chance of "yes" in the simulated run that Vantorel_Percentage estimates
  10000-run estimate  where 95 % of 10000-run estimates of "plan yes" fall (--module-estimate: one real call)
  exp. spins, time    expected spins of the live run, waits included, and their time at --seconds-per-spin
  9 of 10 in          the time at the table within which 9 live runs in 10 end ("-": beyond the profile's budget)
  exp. loss, sd       expected loss of the live run (positive: money lost on average; negative: won), its sd
  states live/plan    the sizes of the two exact chains
The line "Best:" names the chip with the highest live chance of Won and the one with the highest plan yes.
"vantorel-odds frontier --help" tells the frontier's options, "vantorel-odds profile --help" the profile's.

Every option is checked before any odds are solved; a bad value ends the command with exit status 2.
Ctrl-C, SIGTERM and SIGHUP stop it at once in one line (exit status 130, 143, 129); an output that
cannot be written (closed, its reader gone, a full disk) is said in one line (exit status 1)."""


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    """The checked options; a bad value or combination ends the process with argparse's error (status 2)."""
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=COLUMN_GUIDE,
    )
    checks.add_balance(parser)
    checks.add_goal_and_loss(parser)
    parser.add_argument(
        "--chips",
        type=checks.chips,
        default=list(SIMULATED_TABLE_CHIPS),
        help="the table's chips, the candidate base units (the simulated table's: 0.1,0.5,1,5,25,100)",
    )
    checks.add_splits(parser, 'splits as typed in the form, e.g. "(1,2),(5,8)" (the 13 default)')
    checks.add_split_limit_and_wait(parser)
    checks.add_seconds_per_spin(parser)
    checks.add_state_budget(
        parser,
        None,
        f"largest chain solved exactly, in states (live rules {DEFAULT_STATE_BUDGET}; the simulator's rules "
        "are bounded by memory alone unless this is given)",
    )
    parser.add_argument(
        "--module-estimate",
        action="store_true",
        help="also run Vantorel_Percentage once per chip (needs the modules and the host's Kestrava)",
    )
    parser.add_argument(
        "--host-dir",
        type=checks.folder,
        default=None,
        help="folder of the host's Kestrava and Live_Graph, for --module-estimate",
    )
    parser.add_argument("--json", action="store_true", help="print JSON instead of the table")
    checks.add_plot(
        parser,
        "draw the live chance of reaching the goal for each chip into FILE (needs matplotlib; "
        "PNG unless its suffix names another format, .png added to a name without one)",
    )
    parser.add_argument(
        "--plot-against", choices=("goal", "max-loss"), default="goal", help="what the plot varies (goal)"
    )
    parser.add_argument("--plot-points", type=checks.plot_points, default=25, help="points per curve, 2 or more (25)")
    options = parser.parse_args(argv)
    if not options.splits.strip():
        options.splits = ""  # the strategy's own splits, as the API reads them
    checks.refuse(
        parser,
        (
            ("--max-loss", checks.loss_limit_problem(options.max_loss, options.balance)),
            ("--split-limit", checks.split_limit_problem(options.split_limit, min(options.chips))),
            ("--wait", checks.wait_problem(options.wait, checks.splits_of(options.splits), options.seconds_per_spin)),
        ),
    )
    options.vantorel = load_module(parser, options) if options.module_estimate else None
    return options


def live_state_budget(options: argparse.Namespace) -> int:
    return DEFAULT_STATE_BUDGET if options.state_budget is None else int(options.state_budget)


def solve(kind: str, chip: Money, options: argparse.Namespace) -> tuple[Optional[Odds], Optional[str], float]:
    """The odds of one rule set for one chip, or the reason they are out of reach, and the seconds taken."""
    started = time.perf_counter()
    try:
        if kind == "live":
            odds = live_odds(chip, **checks.live_run(options), state_budget=live_state_budget(options))
        else:
            odds = planning_odds(
                chip, options.balance, options.goal, options.max_loss, state_budget=options.state_budget
            )
    except StateBudgetError as error:
        return None, str(error), time.perf_counter() - started
    return odds, None, time.perf_counter() - started


def load_module(parser: argparse.ArgumentParser, options: argparse.Namespace) -> Any:
    if options.host_dir is not None:
        sys.path.insert(0, str(options.host_dir))
    try:
        return importlib.import_module("Vantorel")
    except ImportError as error:
        parser.error(
            f"argument --module-estimate: needs the module Vantorel and the host's Kestrava "
            f"and Live_Graph (try --host-dir host): {error}"
        )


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


def within_ninety(options: argparse.Namespace, chip: Money) -> dict[str, Optional[float]]:
    """The spins within which 90 % of live runs end and their time, None for a profile beyond its budget."""
    try:
        profile = run_profile(chip, **checks.live_run(options), state_budget=live_state_budget(options))
    except StateBudgetError:
        return {"spins_90": None, "seconds_90": None}
    spins = profile.spins.quantile(0.9)
    return {"spins_90": spins, "seconds_90": spins * options.seconds_per_spin}


def row(options: argparse.Namespace, chip: Money) -> dict[str, Any]:
    """Both rule sets' odds and the estimate for one chip as the base unit."""
    live, live_reason, live_seconds = solve("live", chip, options)
    planning, planning_reason, planning_seconds = solve("planning", chip, options)
    estimate: Optional[Estimate] = None
    if options.vantorel is not None:
        estimate = module_estimate(options.vantorel, chip, options.balance, options.goal, options.max_loss)
    elif planning is not None:
        estimate = binomial_interval(planning.success)
    live_record = odds_record(live, live_reason, live_seconds, options.seconds_per_spin)
    if live is not None:
        live_record.update(within_ninety(options, chip))
    return {
        "base_unit": chip,
        "live": live_record,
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


def percent(value: float) -> str:
    return f"{100 * value:7.2f} %"


def say(line: str) -> None:
    """One line of the table, on its way at once: each row shows as soon as it is solved."""
    print(line, flush=True)


def table_head(options: argparse.Namespace) -> None:
    """The title, the column heads and the rule under them."""
    splits = checks.splits_of(options.splits)
    limit = "none" if options.split_limit is None else options.split_limit
    say(
        f"Exact odds at balance {options.balance}, goal {options.goal}, loss limit {options.max_loss}; "
        f"live run: {len(splits)} splits, split limit {limit}, wait {options.wait}, "
        f"{options.seconds_per_spin:g} s per spin"
    )
    header = (
        f"{'chip':>6}  {'live Won':>9} {'Lost':>9} {'Tied':>9} {'Tbl Limit':>9}  {'plan yes':>9}  "
        f"{'10000-run estimate':>22}  {'exp. spins':>10} {'time':>10} {'9 of 10 in':>10}  {'exp. loss':>10} {'sd':>8}  "
        f"{'states live/plan':>17}"
    )
    say(header)
    say("-" * len(header))


def table_row(result: dict[str, Any]) -> None:
    live, planning, estimate = result["live"], result["planning"], result["estimate"]
    if "error" in live:
        live_part = f"{'out of budget':>39}"
        spins = f"{'':>10} {'':>10} {'':>10}  {'':>10} {'':>8}"
        live_states = "-"
    else:
        o = live["outcomes"]
        live_part = " ".join(percent(o[outcome]) for outcome in ("Won", "Lost", "Tied", "Table Limit"))
        ninety = "-" if live["seconds_90"] is None else duration(live["seconds_90"])
        spins = (
            f"{live['expected_spins']:10.1f} {duration(live['expected_seconds']):>10} {ninety:>10}  "
            f"{0.0 - live['expected_profit']:10.2f} {live['profit_sd']:8.2f}"
        )
        live_states = str(live["states"])
    plan_part = f"{'too big':>9}" if "error" in planning else percent(planning["outcomes"]["yes"])
    plan_states = "-" if "error" in planning else str(planning["states"])
    if estimate is None:
        estimate_part = "(--module-estimate)"
    elif estimate["percent"] is not None:
        estimate_part = f"{estimate['percent']:6.2f} ({estimate['low']:5.2f}-{estimate['high']:5.2f})"
    else:
        estimate_part = f"{estimate['low']:6.2f} - {estimate['high']:6.2f} %"
    say(
        f"{result['base_unit']!s:>6}  {live_part}  {plan_part}  {estimate_part:>22}  {spins}  "
        f"{live_states + '/' + plan_states:>17}"
    )


def best_line(table: list[dict[str, Any]]) -> str:
    """The chip with the highest live chance of "Won" and the one with the highest simulated "yes" (ties: the first)."""

    def best(kind: str, outcome: str) -> str:
        solved = [result for result in table if "error" not in result[kind]]
        if not solved:
            return "none solved"
        top = max(solved, key=lambda result: result[kind]["outcomes"][outcome])
        if top[kind]["outcomes"][outcome] == 0:
            return "none reaches the goal"
        return f"chip {top['base_unit']} ({100 * top[kind]['outcomes'][outcome]:.2f} %)"

    return f"Best: live Won {best('live', 'Won')}; plan yes {best('planning', 'yes')}"


def table_foot(options: argparse.Namespace, table: list[dict[str, Any]]) -> None:
    source = (
        "one Vantorel_Percentage call, normal 95 %"
        if options.module_estimate
        else "95 % of 10000-run estimates, binomial around the exact chance"
    )
    say(best_line(table))
    say(f"Estimate: {source}. Expected loss: the money lost on average (positive: lost; negative: won).")
    say("Tied: the run ends at its starting balance, also when it cannot place its first bet.")
    for result in table:
        for kind in ("live", "planning"):
            if "error" in result[kind]:
                say(f"  {result['base_unit']} {kind}: {result[kind]['error']}")


def plot_values(options: argparse.Namespace) -> list[float]:
    """The goals or loss limits a plot's curves are solved at: 0.2 to 2 times the option's, within the money limit."""
    centre = options.goal if options.plot_against == "goal" else options.max_loss
    count = options.plot_points
    values = [centre * (0.2 + 1.8 * i / (count - 1)) for i in range(count)]
    return [value for value in values if value <= MONEY_LIMIT]


def draw(options: argparse.Namespace) -> Figure:
    """The figure of the live chance of reaching the goal for each chip."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    against_goal = options.plot_against == "goal"
    figure = Figure(figsize=(8, 5))
    FigureCanvasAgg(figure)
    axes = figure.subplots()
    for chip in options.chips:
        xs, ys = [], []
        for value in plot_values(options):
            goal, max_loss = (value, options.max_loss) if against_goal else (options.goal, value)
            try:
                odds = live_odds(
                    chip,
                    options.balance,
                    goal,
                    max_loss,
                    splits=options.splits,
                    split_limit=options.split_limit,
                    state_budget=live_state_budget(options),
                )
            except StateBudgetError:
                continue
            xs.append(value)
            ys.append(100 * odds.success)
        axes.plot(xs, ys, marker=".", label=f"base unit {chip}")
    axes.axvline(options.goal if against_goal else options.max_loss, color="grey", linewidth=0.8, linestyle=":")
    axes.set_xlabel("goal" if against_goal else "loss limit")
    axes.set_ylabel("exact chance of reaching the goal, %")
    fixed = f"loss limit {options.max_loss}" if against_goal else f"goal {options.goal}"
    limit = "none" if options.split_limit is None else options.split_limit
    axes.set_title(f"Live run at balance {options.balance}, {fixed}, split limit {limit}")
    axes.set_ylim(0, 100)
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    return figure


def report(options: argparse.Namespace) -> int:
    """Solves each chip and prints the table (or the JSON), then draws the plot; the exit status."""
    if options.json:
        table = [row(options, chip) for chip in options.chips]
        parameters = {
            "balance": options.balance,
            "goal": options.goal,
            "max_loss": options.max_loss,
            "splits": [list(p) for p in checks.splits_of(options.splits)],
            "split_limit": options.split_limit,
            "wait": options.wait,
            "seconds_per_spin": options.seconds_per_spin,
        }
        print(json.dumps({"parameters": parameters, "chips": table}, indent=2), flush=True)
    else:
        table_head(options)
        table = []
        for chip in options.chips:
            table.append(row(options, chip))
            table_row(table[-1])
        table_foot(options, table)
    if options.plot is not None:
        figure = draw(options)
        try:
            write_plot(figure, options.plot)
        except OSError as error:
            print(f"{PROGRAM}: cannot write the plot to {options.plot}: {files.reason(error)}", file=sys.stderr)
            return 1
        if not options.json:
            say(f"Plot: {options.plot}")
    return 0


def run(arguments: list[str]) -> int:
    return report(parse_arguments(arguments))


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    if arguments[:1] == ["frontier"]:  # vantorel-odds frontier ...: its own command, in the rim of its own
        return int(importlib.import_module("vantorel_odds.frontier_cli").main(arguments[1:]))
    if arguments[:1] == ["profile"]:  # vantorel-odds profile ...: its own command, in the rim of its own
        return int(importlib.import_module("vantorel_odds.profile_cli").main(arguments[1:]))
    return command.run(PROGRAM, lambda: run(arguments))
