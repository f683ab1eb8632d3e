"""vantorel-odds frontier: which goal, loss limit, chip and split list to play, beside the best any plan can do.

For every combination, the exact odds of the live run; per goal, the
settings that no other setting of that goal beats (a higher chance of "Won"
for no more expected loss), each with the ceiling (the best chance any plan
of single bets has at its goal, loss limit and chip, each bet up to the split
limit on each of its splits) and the fair-game bound. --json prints every row; --plot draws the
chance of the goal against the expected loss.
"""

from __future__ import annotations

import argparse
import json
import sys
import time
from collections.abc import Sequence
from pathlib import Path
from typing import Any, Optional

from vantorel_odds import options as checks
from vantorel_odds._solver import StateBudgetError
from vantorel_odds.frontier import FrontierRow, check_grid, default_split_lists, frontier
from vantorel_odds.odds import DEFAULT_STATE_BUDGET, WORKERS_LIMIT
from vantorel_odds.rim import command, files
from vantorel_odds.table import SIMULATED_TABLE_CHIPS, Money, quoted

PROGRAM = "vantorel-odds frontier"
# A run this long gets a progress bar (on a terminal only).
PROGRESS_AFTER_SECONDS = 0.5


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    checks.add_balance(parser)
    parser.add_argument(
        "--goals", type=checks.goals, default=[50, 100, 200], help="goals, comma-separated (50,100,200)"
    )
    parser.add_argument(
        "--max-losses",
        type=checks.loss_limits,
        default=[200, 500, 900],
        help="loss limits, comma-separated, each at most the balance (200,500,900)",
    )
    parser.add_argument(
        "--chips",
        type=checks.chips,
        default=list(SIMULATED_TABLE_CHIPS),
        help="the table's chips, the base units tried (0.1,0.5,1,5,25,100)",
    )
    parser.add_argument(
        "--splits",
        type=checks.split_text,
        action="append",
        default=None,
        help='a split list as typed in the form, e.g. "(1,2),(5,8)"; once per list '
        "(default: the strategy's 13 and their first 1, 2, 4 and 8)",
    )
    checks.add_split_limit_and_wait(parser)
    parser.add_argument(
        "--workers",
        type=checks.whole_number("number of workers", 1, WORKERS_LIMIT),
        default=None,
        help="threads solving (the machine's cores)",
    )
    checks.add_state_budget(
        parser, DEFAULT_STATE_BUDGET, f"largest chain solved exactly, in states ({DEFAULT_STATE_BUDGET})"
    )
    parser.add_argument("--json", action="store_true", help="print every row as JSON instead of the table")
    checks.add_plot(
        parser,
        "draw the frontier into FILE (needs matplotlib; PNG unless its suffix names another format, "
        ".png added to a name without one)",
    )
    return parser


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    """The checked options; a bad value or combination ends the process with argparse's error (status 2)."""
    parser = build_parser()
    options = parser.parse_args(argv)
    lists = [checks.splits_of(text) for text in options.splits] if options.splits is not None else None
    if lists is not None:
        for index, pairs in enumerate(lists):
            if pairs in lists[:index]:
                parser.error(f"argument --splits: {quoted(options.splits[index])}: the same split list is given twice")
    options.split_lists = lists if lists is not None else default_split_lists()
    checks.refuse(
        parser,
        (
            *(("--max-losses", checks.loss_limit_problem(loss, options.balance)) for loss in options.max_losses),
            ("--split-limit", checks.split_limit_problem(options.split_limit, min(options.chips))),
            *(
                ("--wait", checks.wait_problem(options.wait, pairs, checks.DEFAULT_SECONDS_PER_SPIN))
                for pairs in options.split_lists
            ),
        ),
    )
    for goal in options.goals:
        for max_loss in options.max_losses:
            for chip in options.chips:
                try:
                    check_grid(options.balance, goal, max_loss, chip, options.split_limit)
                except (TypeError, ValueError) as error:
                    parser.error(f"argument --chips: {chip} at goal {goal}, loss limit {max_loss}: {error}")
    return options


class ProgressBar:
    """A rich progress bar on a terminal, shown only once the work has taken more than a moment."""

    def __init__(self) -> None:
        self.started = time.monotonic()
        self.bar: Any = None
        self.task: Any = None
        self.enabled = sys.stderr.isatty()

    def __call__(self, done: int, total: int) -> None:
        if not self.enabled:
            return
        if self.bar is None:
            if time.monotonic() - self.started < PROGRESS_AFTER_SECONDS or done == total:
                return
            try:
                from rich.console import Console
                from rich.progress import Progress
            except ImportError:
                self.enabled = False
                return
            # Redrawn at each solve done, by this thread alone.
            self.bar = Progress(console=Console(file=sys.stderr), transient=True, auto_refresh=False)
            self.bar.start()
            self.task = self.bar.add_task("exact solves", total=total)
        self.bar.update(self.task, completed=done, refresh=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.stop()


def fair_bound(row: FrontierRow, balance: Money) -> float:
    room = min(row.max_loss, balance)
    return room / (room + row.goal)


def print_table(options: argparse.Namespace, rows: Sequence[FrontierRow]) -> None:
    lists = len({row.splits for row in rows})
    limit = "none" if options.split_limit is None else options.split_limit
    print(
        f"Frontier at balance {options.balance}: {len(rows)} settings ({len(options.goals)} goals x "
        f"{len(options.max_losses)} loss limits x {len(options.chips)} chips x {lists} split lists), "
        f"split limit {limit}, wait {options.wait}"
    )
    header = (
        f"{'goal':>6} {'loss limit':>10} {'chip':>6} {'splits':>6}  {'Won':>8} {'exp. loss':>10} "
        f"{'exp. spins':>10}  {'ceiling':>8} {'fair bound':>10}"
    )
    print(header)
    print("-" * len(header))
    idle = 0
    for goal in options.goals:
        best = sorted((row for row in rows if row.goal == goal and row.optimal), key=lambda row: row.expected_loss)
        idle += sum(row.odds.expected_bets == 0 for row in best)
        for row in (row for row in best if row.odds.expected_bets > 0):
            print(
                f"{row.goal!s:>6} {row.max_loss!s:>10} {row.base_unit!s:>6} {len(row.splits):>6}  "
                f"{100 * row.won:6.2f} % {row.expected_loss:10.2f} {row.expected_spins:10.1f}  "
                f"{100 * row.ceiling:6.2f} % {100 * fair_bound(row, options.balance):8.2f} %"
            )
    print(
        "Optimal rows only: no other setting of the same goal has a higher chance of Won for no more expected loss. "
        "Ceiling: the best chance of any plan of single bets at that goal, loss limit and chip."
    )
    if idle:
        print(
            f"Not listed: {idle} optimal settings that never place a bet (the first stake is beyond the balance, "
            "the loss limit or the split limit), at 0 expected loss."
        )


def row_record(row: FrontierRow, balance: Money) -> dict[str, Any]:
    return {
        "goal": row.goal,
        "max_loss": row.max_loss,
        "base_unit": row.base_unit,
        "splits": [list(pair) for pair in row.splits],
        "outcomes": row.odds.outcomes,
        "won": row.won,
        "expected_loss": row.expected_loss,
        "expected_spins": row.expected_spins,
        "optimal": row.optimal,
        "ceiling": row.ceiling,
        "fair_bound": fair_bound(row, balance),
    }


def plot(options: argparse.Namespace, rows: Sequence[FrontierRow], path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(11.5, 5.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for index, goal in enumerate(options.goals):
        colour = colours[index % len(colours)]
        mine = [row for row in rows if row.goal == goal]
        axes.scatter(
            [row.expected_loss for row in mine], [100 * row.won for row in mine], s=10, color=colour, alpha=0.35
        )
        best = sorted((row for row in mine if row.optimal), key=lambda row: row.expected_loss)
        axes.plot(
            [row.expected_loss for row in best],
            [100 * row.won for row in best],
            marker="o",
            markersize=4,
            color=colour,
            label=f"goal {goal}: optimal settings",
        )
        top = max(mine, key=lambda row: row.ceiling)
        axes.axhline(
            100 * top.ceiling,
            color=colour,
            linestyle="--",
            linewidth=1,
            label=f"goal {goal}: ceiling {100 * top.ceiling:.1f} % (loss limit {top.max_loss}, chip {top.base_unit})",
        )
        axes.axhline(
            100 * fair_bound(top, options.balance),
            color=colour,
            linestyle=":",
            linewidth=1,
            label=f"goal {goal}: fair bound {100 * fair_bound(top, options.balance):.1f} %",
        )
    # Losses run from cents to hundreds: a log scale above 1 keeps the cheap settings apart.
    axes.set_xscale("symlog", linthresh=1)
    axes.set_xlim(left=0)
    axes.set_xlabel("expected loss (log scale above 1)")
    axes.set_ylabel('exact chance of "Won", %')
    limit = "none" if options.split_limit is None else options.split_limit
    axes.set_title(f"The strategy's frontier at balance {options.balance}, split limit {limit}")
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize=7, loc="center left", bbox_to_anchor=(1.01, 0.5))
    figure.tight_layout()
    try:
        files.write_whole(path, lambda handle: figure.savefig(handle, dpi=110, format=(path.suffix[1:] or "png")))
    finally:
        plt.close(figure)


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    return command.run(PROGRAM, lambda: run(arguments))


def run(arguments: Sequence[str]) -> int:
    options = parse_arguments(arguments)
    progress = ProgressBar()
    try:
        rows = frontier(
            options.balance,
            goals=options.goals,
            max_losses=options.max_losses,
            base_units=options.chips,
            split_lists=options.split_lists,
            split_limit=options.split_limit,
            wait=options.wait,
            workers=options.workers,
            state_budget=options.state_budget,
            progress=progress,
        )
    except (TypeError, ValueError) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 2
    except StateBudgetError as error:
        # As the main command says of a chip out of budget; the frontier has no row without its odds.
        print(f"{PROGRAM}: error: argument --state-budget: {error}", file=sys.stderr)
        return 2
    finally:
        progress.close()
    if options.plot is not None:
        try:
            plot(options, rows, options.plot)
        except OSError as error:
            print(f"{PROGRAM}: cannot write the plot to {options.plot}: {files.reason(error)}", file=sys.stderr)
            return 1
    if options.json:
        parameters = {
            "balance": options.balance,
            "goals": options.goals,
            "max_losses": options.max_losses,
            "chips": options.chips,
            "split_limit": options.split_limit,
            "wait": options.wait,
        }
        print(json.dumps({"parameters": parameters, "rows": [row_record(r, options.balance) for r in rows]}, indent=2))
    else:
        print_table(options, rows)
        if options.plot is not None:
            print(f"Plot: {options.plot}")
    return 0
