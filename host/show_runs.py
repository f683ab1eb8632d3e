"""Lists the runs the stand-in host has stored, one line each; --run N also prints its balance history."""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from kestrava_storage import DATABASE_NAME, RunStore  # noqa: E402

COLUMNS = (("id", 4), ("date", 10), ("casino", 18), ("base_unit", 9), ("initial_balance", 15), ("goal", 8),
           ("balance", 10), ("result", 11), ("total_time", 10))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--data-dir", type=Path, default=Path("session-data"),
                        help="the session's data folder (./session-data)")
    parser.add_argument("--database", type=Path, help="the database file itself (instead of --data-dir)")
    parser.add_argument("--run", type=int, help="also print the balance history of this run")
    options = parser.parse_args(argv)
    path = options.database or options.data_dir / "Zephalon_Roulette" / DATABASE_NAME
    if not path.exists():
        print(f"No stored runs: {path} does not exist.")
        return 1
    runs = RunStore(path).runs()
    print(f"{len(runs)} runs in {path}")
    print("  ".join(name.ljust(width) for name, width in COLUMNS))
    for run in runs:
        print("  ".join(str(run[name]).ljust(width) for name, width in COLUMNS))
    if options.run is not None:
        chosen = [run for run in runs if run["id"] == options.run]
        if not chosen:
            print(f"No run {options.run}.")
            return 1
        series = chosen[0]["series"]
        if len(series) == 2:
            for spin, balance in zip(*series):
                print(f"  spin {spin:6}  balance {balance}")
        else:
            print(f"  run {options.run} has {len(series)} stored lists: {series}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
