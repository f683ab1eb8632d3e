"""Exact odds against the module's 10000-run estimates, side by side in one run.

  .venv/bin/python bench/odds_vs_estimate.py [MODULE_DIR]

1. The README's parameter sets: the exact chance of the simulated run
   (planning_odds) with its time, states and memory, beside one
   Vantorel_Percentage call, its estimate and its time.
2. The simulated table's chips at the main job's defaults (balance 1000, goal
   100, loss limit 500, the default splits, split limit 200): the exact live
   odds of every chip, beside one Vantorel_Optimal_Base_Unit call.
Times are the best of three; memory is the solver's working memory at its
largest, and the process's peak resident size at the end.
"""

import contextlib
import io
import resource
import sys
from pathlib import Path

from timing import best_of  # bench/, the script's own folder

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))
if len(sys.argv) > 1:
    sys.path.insert(0, sys.argv[1])

import Kestrava  # noqa: E402,F401  (the module looks it up at import)
import Vantorel  # noqa: E402
import vantorel_odds  # noqa: E402
from vantorel_odds.estimate import binomial_interval  # noqa: E402

README_SETS = [(1, 100, 10, 50), (1, 1000, 100, 500), (0.5, 1000, 300, 900), (0.1, 100, 20, 80)]
DEFAULTS = (1000, 100, 500)
SPLIT_LIMIT = 200


def quiet(call):
    with contextlib.redirect_stdout(io.StringIO()):
        return call()


def planning_sets():
    print("== The simulated run: exact odds against one 10000-run estimate ==")
    print(
        f"{'arguments':<22} {'exact yes':>10} {'95% of estimates':>17} {'time':>9} {'states':>10} {'memory':>9}   "
        f"{'estimate':>8} {'time':>9}"
    )
    for arguments in README_SETS:
        try:
            took, odds = best_of(1 if arguments[0] < 1 else 3, lambda: vantorel_odds.planning_odds(*arguments))
            interval = binomial_interval(odds.success)
            exact = (
                f"{100 * odds.success:9.3f}% {interval.low:7.2f}-{interval.high:5.2f} % {1000 * took:7.1f}ms "
                f"{odds.states:10d} {odds.memory_bytes / 1e6:7.2f}MB"
            )
        except vantorel_odds.StateBudgetError as error:
            exact = f"out of budget: {error}"
        estimate_took, estimate = best_of(3, lambda: quiet(lambda: Vantorel.Vantorel_Percentage(*arguments)))
        print(f"{str(arguments):<22} {exact}   {estimate:7.2f}% {1000 * estimate_took:7.1f}ms")


def table_at_defaults():
    chips = vantorel_odds.SIMULATED_TABLE_CHIPS
    print()
    print(
        f"== The simulated table's chips at balance {DEFAULTS[0]}, goal {DEFAULTS[1]}, loss limit {DEFAULTS[2]}, "
        f"default splits, split limit {SPLIT_LIMIT} =="
    )
    print(
        f"{'chip':>6} {'live Won':>9} {'live time':>10} {'states':>8} {'memory':>9}   {'planning yes':>12} "
        f"{'time':>9} {'states':>9}"
    )
    total_live = 0.0
    for chip in chips:
        took, odds = best_of(3, lambda: vantorel_odds.live_odds(chip, *DEFAULTS, split_limit=SPLIT_LIMIT))
        total_live += took
        try:
            plan_took, plan = best_of(1, lambda: vantorel_odds.planning_odds(chip, *DEFAULTS))
            planning = f"{100 * plan.success:11.3f}% {1000 * plan_took:7.1f}ms {plan.states:9d}"
        except vantorel_odds.StateBudgetError as error:
            planning = f"{'out of budget':>12} ({error.args[0].split(';')[0]})"
        print(
            f"{chip!s:>6} {100 * odds.success:8.3f}% {1000 * took:8.2f}ms {odds.states:8d} "
            f"{odds.memory_bytes / 1e6:7.2f}MB   {planning}"
        )
    search_took, (best, percentage) = best_of(
        3,
        lambda: quiet(
            lambda: Vantorel.Vantorel_Optimal_Base_Unit("Simulated Casino", "Single Zero 1", "EUR", *DEFAULTS)
        ),
    )
    took, search = best_of(3, lambda: vantorel_odds.best_base_unit(chips, *DEFAULTS, split_limit=SPLIT_LIMIT))
    print(
        f"exact live odds of all {len(chips)} chips: {1000 * total_live:.1f} ms (best_base_unit: {1000 * took:.1f} ms, "
        f"best {search.best.base_unit} at {100 * search.best.score:.2f} %)"
    )
    print(
        f"one Vantorel_Optimal_Base_Unit call:  {1000 * search_took:.1f} ms (best {best} at {percentage:.2f} %, "
        f"scored under the simulator's rules)"
    )


def main():
    planning_sets()
    table_at_defaults()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"\npeak resident size of this process: {peak:.0f} MB")


if __name__ == "__main__":
    main()
