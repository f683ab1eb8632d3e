"""Lists the runs the stand-in host has stored, one row each; --run N also prints its balance history."""

import argparse
import sys
from collections.abc import Sequence
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from kestrava_storage import DATABASE_NAME, RunStore, StorageError  # noqa: E402
from rich.console import Console  # noqa: E402
from rich.table import Table  # noqa: E402

COLUMNS = ("id", "date", "casino", "base_unit", "initial_balance", "goal", "balance", "result", "total_time", "status")
MONEY = {"base_unit", "initial_balance", "goal", "balance"}


def shown(name: str, value: object) -> str:
    if name in MONEY and isinstance(value, (int, float)):
        return f"{value:.2f}"
    return str(value)


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="show_runs.py",
        description=__doc__,
        epilog="Run it with the interpreter the session uses, from the project's folder: "
        ".venv/bin/python host/show_runs.py --data-dir session-data --run 1",
    )
    parser.add_argument(
        "--data-dir", type=Path, default=Path("session-data"), help="the session's data folder (./session-data)"
    )
    parser.add_argument("--database", type=Path, help="the database file itself (instead of --data-dir)")
    parser.add_argument("--run", type=int, help="also print the balance history of this run")
    options = parser.parse_args(argv)
    console = Console(highlight=False)
    if not console.is_terminal:
        console = Console(highlight=False, width=160)  # a log keeps whole rows
    path = options.database or options.data_dir / "Zephalon_Roulette" / DATABASE_NAME
    if not path.exists():
        console.print(f"No stored runs: {path} does not exist.", markup=False)
        return 1
    try:
        runs = RunStore(path).runs()
    except StorageError as error:
        console.print(f"show_runs.py: {error}", markup=False)
        return 1
    table = Table(title=f"{len(runs)} runs in {path}", title_justify="left")
    for name in COLUMNS:
        table.add_column(name, justify="right" if name in MONEY or name == "id" else "left")
    for run in runs:
        table.add_row(*(shown(name, run[name]) for name in COLUMNS))
    console.print(table)
    if options.run is not None:
        chosen = [run for run in runs if run["id"] == options.run]
        if not chosen:
            console.print(f"No run {options.run}.", markup=False)
            return 1
        series = chosen[0]["series"]
        if len(series) == 2:
            history = Table(title=f"Balance history of run {options.run}", title_justify="left")
            # The run's own lists count its settled bets; an interrupted run's book counts the table's spins.
            history.add_column("spin" if chosen[0]["status"] == "interrupted" else "bets settled", justify="right")
            history.add_column("balance", justify="right")
            for spin, balance in zip(*series):
                history.add_row(str(spin), shown("balance", balance))
            console.print(history)
        else:
            console.print(f"  run {options.run} has {len(series)} stored lists: {series}", markup=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
