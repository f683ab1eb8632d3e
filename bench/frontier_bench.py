"""The README's frontier and the ceiling, beside one Vantorel_Optimal_Base_Unit call, in one run.

  taskset -c 8-11 .venv/bin/python bench/frontier_bench.py [MODULE_DIR]

1. frontier() at the README's table (balance 1000; goals 50, 100, 200; loss
   limits 200, 500, 900; the six chips; the default split list and its first
   1, 2, 4 and 8 splits; split limit 200, wait 3): 270 exact live solves and
   102 ceilings, on 4 worker threads and on 1 (goal: at most 2 s on 4 cores).
2. ceiling() at chip 0.1 for (1000, 100, 500), with no stake limit and with
   200 (goal: at most 0.5 s).
3. One Vantorel_Optimal_Base_Unit call at (1000, 100, 500).
Times are the best of three. On Linux, taskset gives the bench 4 cores and no
more; it prints how many it may use and the machine's load.
"""

import argparse
import contextlib
import io
import os
import sys
from pathlib import Path

from timing import best_of  # bench/, the script's own folder

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))

README_TABLE = dict(goals=(50, 100, 200), max_losses=(200, 500, 900), split_limit=200, wait=3)
DEFAULTS = (1000, 100, 500)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("module_dir", nargs="?", default=None, help="a build folder with the modules")
    options = parser.parse_args()
    if options.module_dir:
        sys.path.insert(0, options.module_dir)

    import Kestrava  # noqa: F401  (the module looks it up at import)
    import Vantorel
    import vantorel_odds
    from vantorel_odds.frontier import default_split_lists

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg()) if hasattr(os, "getloadavg") else "?"
    print(f"== The README's frontier: 270 live solves and 102 ceilings ({cores} cores usable, load {load}) ==")
    chips = vantorel_odds.SIMULATED_TABLE_CHIPS
    rows = None
    for workers in (4, 1):
        took, rows = best_of(3, lambda: vantorel_odds.frontier(1000, base_units=chips, workers=workers, **README_TABLE))
        goal = "   (goal: at most 2 s on 4 cores)" if workers == 4 else ""
        print(f"frontier on {workers} worker{'s' if workers > 1 else ' '}: {took:7.3f} s{goal}")
    assert rows is not None and len(rows) == 270
    lists = default_split_lists()
    live_took, _ = best_of(
        1,
        lambda: [
            vantorel_odds.live_odds(chip, 1000, goal, loss, splits=splits, split_limit=200, wait=3)
            for goal in README_TABLE["goals"]
            for loss in README_TABLE["max_losses"]
            for chip in chips
            for splits in lists
        ],
    )
    ceilings_took, _ = best_of(
        1,
        lambda: [
            vantorel_odds.ceiling(1000, goal, loss, chip, max_stake=200)
            for goal in README_TABLE["goals"]
            for loss in README_TABLE["max_losses"]
            for chip in chips
        ],
    )
    print(
        f"  one after the other: the 270 live_odds calls {live_took:.3f} s, the 54 ceiling calls {ceilings_took:.3f} s "
        "(each also solves bold play, which the frontier leaves out)"
    )

    print()
    print("== ceiling at chip 0.1 for (1000, 100, 500): a grid of 6001 points ==")
    for limit in (None, 200):
        took, best = best_of(3, lambda: vantorel_odds.ceiling(*DEFAULTS, 0.1, max_stake=limit))
        print(
            f"stake limit {str(limit):>4}: {took:6.3f} s   chance {100 * best.chance:.4f} %, bold play "
            f"{100 * best.bold_play:.4f} %, fair bound {100 * best.fair_bound:.4f} %, first bet "
            f"{best.first_bet.bet} {best.first_bet.stake}, residual {best.residual:.1e}   (goal: at most 0.5 s)"
        )

    print()
    with contextlib.redirect_stdout(io.StringIO()):
        took, (unit, percentage) = best_of(
            3, lambda: Vantorel.Vantorel_Optimal_Base_Unit("Simulated Casino", "Single Zero 1", "EUR", *DEFAULTS)
        )
    print(f"one Vantorel_Optimal_Base_Unit call at {DEFAULTS}: {took:.3f} s (best {unit} at {percentage:.2f} %)")


if __name__ == "__main__":
    main()
