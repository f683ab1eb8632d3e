"""The profile of a live run at the simulated table's six chips, with the 50, 90 and 99 % points of each distribution.

  taskset -c 8-11 .venv/bin/python bench/profile_bench.py [--work-budget N] [--workers N]

At (1000, 100, 500), the default splits, split limit 200, wait 3: for each chip
the seconds run_profile takes (the best of three), the mean and the 50, 90 and
99 % points of the stakes, the spins, the lowest balance and the largest stake,
or the refusal of a profile beyond the work budget with its figures, and the
seconds in all (goal: at most 10 s for the six). The profile runs on
`--workers` threads (all the processors the process may use by default):
the spins, the stakes and the cut chains side by side.
"""

import argparse
import time

from timing import best_of  # bench/, the script's own folder

from vantorel_odds import SIMULATED_TABLE_CHIPS, StateBudgetError, run_profile
from vantorel_odds.odds import usable_cores
from vantorel_odds.profile import DEFAULT_WORK_BUDGET

RUN = (1000, 100, 500)
QUANTILES = (0.5, 0.9, 0.99)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work-budget", type=float, default=DEFAULT_WORK_BUDGET)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", type=int, default=None)
    options = parser.parse_args()
    print(
        f"run_profile at {RUN}, split limit 200, wait 3, work budget {options.work_budget:g}, "
        f"workers {options.workers or usable_cores()}"
    )
    total = 0.0
    for chip in SIMULATED_TABLE_CHIPS:

        def call(chip=chip):
            started = time.perf_counter()
            try:
                return run_profile(
                    chip, *RUN, split_limit=200, wait=3, work_budget=options.work_budget, workers=options.workers
                )
            except StateBudgetError as error:
                return (error, time.perf_counter() - started)

        took, profile = best_of(options.runs, call)
        total += took
        if isinstance(profile, tuple):
            print(f"chip {chip}: refused in {took:.3f} s: {profile[0]}")
            continue
        print(f"chip {chip}: {took:.3f} s, {profile.odds.states} states, work estimate {profile.work:.3g}")
        for name in ("bets", "spins", "lowest_balance", "largest_stake"):
            distribution = getattr(profile, name)
            points = ", ".join(f"{100 * q:g} %: {distribution.quantile(q):g}" for q in QUANTILES)
            print(f"  {name:15} mean {distribution.mean:12.6g}; {points}; {len(distribution.probabilities)} values")
    print(f"in all: {total:.3f} s")


if __name__ == "__main__":
    main()
