"""One session of the stand-in host: what the real host does around the two modules.

It writes the strategy form, installs the strategy into a working copy of the
sample UI, asks the strategy module for the best base unit at the simulated
table, plays a live run there with a progress display, and then shows the run
record and where the chart, the database and the e-mail are.

By default the table runs on a virtual clock, so a run of hours at a real
table's pace plays in seconds; --real-time plays at the table's real pace.
Everything the session writes goes under --data-dir (default ./session-data).
A piece of the modules that is not available yet is reported and skipped.
"""
import argparse
import json
import os
import shutil
import sys
import time
from decimal import Decimal
from pathlib import Path

HOST_DIR = Path(__file__).resolve().parent
if str(HOST_DIR) not in sys.path:
    sys.path.insert(0, str(HOST_DIR))

import Kestrava  # noqa: E402  (the host folder must be on the path first)
import Live_Graph  # noqa: E402
from kestrava_table import CHIPS_BY_CURRENCY, TableLimits, VirtualClock  # noqa: E402
import session_odds  # noqa: E402

VERSION = "stand-in host 1"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Play a session of the Vantorel strategy at a simulated table.")
    parser.add_argument("--balance", type=Decimal, default=Decimal("1000"), help="initial balance (1000)")
    parser.add_argument("--goal", type=Decimal, default=Decimal("100"), help="profit at which the run stops (100)")
    parser.add_argument("--max-loss", type=Decimal, default=Decimal("500"), help="loss limit (500)")
    parser.add_argument("--splits", default="",
                        help='splits to play, as typed in the form, e.g. "(1,2),(5,8)" (default: the strategy\'s 13)')
    parser.add_argument("--wait", default="3", help="misses in a row to wait for before a fresh bet (3)")
    parser.add_argument("--base-unit", type=Decimal, default=None,
                        help="stake per split of a fresh bet (default: the optimal base unit of the table)")
    parser.add_argument("--seed", type=int, default=None, help="seed of the table's wheel (default: random)")
    parser.add_argument("--real-time", action="store_true", help="play at the table's real pace")
    parser.add_argument("--round-seconds", type=float, default=25.0,
                        help="length of one round at the table: betting open, then the spin (25)")
    parser.add_argument("--light-seconds", type=float, default=0.0,
                        help="the table reports itself light (too quiet to bet) this long at the start (0)")
    parser.add_argument("--data-dir", type=Path, default=Path("session-data"),
                        help="folder for the form, the UI copy, the database, mail and charts (./session-data)")
    parser.add_argument("--casino", default="Simulated Casino")
    parser.add_argument("--table", default="Single Zero 1")
    parser.add_argument("--currency", default="EUR", choices=sorted(CHIPS_BY_CURRENCY))
    parser.add_argument("--split-limit", type=Decimal, default=Decimal("200"), help="table limit on one split (200)")
    parser.add_argument("--to", default="player@example.com", help="recipient of the run summary")
    parser.add_argument("--no-live-stats", action="store_true", help="play without the live statistics window")
    parser.add_argument("--keep-window", action="store_true",
                        help="with a display, keep the window open at the end until it is closed")
    return parser.parse_args(argv)


def host_number(value):
    """The host hands money to the strategy as int or float."""
    return int(value) if value == value.to_integral_value() else float(value)


class Progress:
    """The run's spins and the table's balance: one line rewritten in place on a terminal,
    else a line at spins 1, 2, 5, 10, 20, 50, ... so that a long run stays readable."""

    def __init__(self, stream=sys.stdout):
        self.stream = stream
        self.on_terminal = stream.isatty()
        self.spins = 0
        self.staked_spins = 0
        self.next_line = 1
        self.last_shown = 0

    def _line(self, record):
        return (f"  spin {self.spins:7d}  number {record.number:2d}  stake {record.staked:8.2f}  "
                f"paid {record.paid:8.2f}  balance {record.balance_after:10.2f}")

    def __call__(self, table, record):
        self.spins += 1
        self.staked_spins += record.staked > 0
        if self.on_terminal:
            self.stream.write("\r" + self._line(record))
            self.stream.flush()
        elif self.spins == self.next_line:
            print(self._line(record), file=self.stream, flush=True)
            self.last_shown = self.spins
            power = 10 ** (len(str(self.spins)) - 1)
            self.next_line = {1: 2, 2: 5, 5: 10}[self.spins // power] * power

    def finish(self, table):
        if self.on_terminal and self.spins:
            self.stream.write("\n")
        elif table.spins and self.last_shown != self.spins:
            print(self._line(table.spins[-1]), file=self.stream)
        print(f"  {self.spins} spins played, {self.staked_spins} with a stake on the layout", file=self.stream)


def write_form(form_folder, splits, wait):
    """The form as the host's UI saves it (the wait input's value is a text)."""
    form_folder.mkdir(parents=True, exist_ok=True)
    path = form_folder / "form_data.txt"
    path.write_text(json.dumps({"strategy": "Vantorel", "Vantorel_input": splits, "wait_vantorel": wait}))
    return path


def install_into_ui_copy(data_dir):
    """Copies the sample UI and imports the installer against the copy; returns a status line."""
    source = HOST_DIR / "ui"
    copy = data_dir / "ui"
    if copy.exists():
        shutil.rmtree(copy)
    if source.is_dir():
        shutil.copytree(source, copy)
    else:
        copy.mkdir(parents=True)
    sys._MEIPASS = str(copy)
    try:
        import Add_strategy_Vantorel  # noqa: F401  (importing it is the install)
    finally:
        del sys._MEIPASS
    page, script = copy / "index.html", copy / "scripts.js"
    if not page.exists() or not script.exists():
        return f"no sample UI in {source}; nothing to install into"
    found = ['<option value="Vantorel">' in page.read_text(), 'id="wait_vantorel"' in page.read_text(),
             "function toggleVantorelOptions()" in script.read_text()]
    if all(found):
        return f"strategy entry, form fields and toggle installed into {copy}"
    return f"installer ran against {copy}, but not every block is in place (see its messages above)"


def choose_base_unit(Vantorel, options):
    if options.base_unit is not None:
        return host_number(options.base_unit), "given with --base-unit"
    base_unit, percentage = Vantorel.Vantorel_Optimal_Base_Unit(
        options.casino, options.table, options.currency, host_number(options.balance),
        host_number(options.goal), host_number(options.max_loss))
    return base_unit, f"optimal at this table, success chance {percentage:.2f} % over 10000 simulated runs"


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    data_dir = options.data_dir.resolve()
    form_folder = data_dir / Kestrava.DATA_FOLDER
    os.environ["APPDATA"] = str(data_dir)
    print(f"Session data folder: {data_dir}")

    clock = time if options.real_time else VirtualClock(start=time.time())
    progress = Progress()
    betting = options.round_seconds * 0.6
    Kestrava.configure(clock=clock, data_path=form_folder, seed=options.seed, balance=options.balance,
                       limits=TableLimits(split=options.split_limit), betting_seconds=betting,
                       spin_seconds=options.round_seconds - betting, light_seconds=options.light_seconds,
                       on_spin=progress)
    table = Kestrava.open_table(options.casino, options.table)
    seed_text = options.seed if options.seed is not None else "random"
    print(f"Table: {options.casino} / {options.table}, single zero, seed {seed_text}, "
          f"chips {', '.join(str(c) for c in table.chips(options.currency))} {options.currency}, "
          f"split limit {options.split_limit}, {'real-time' if options.real_time else 'virtual'} clock")

    form_path = write_form(form_folder, options.splits, options.wait)
    print(f"Strategy form written: {form_path} (splits {options.splits or 'default'!r}, wait {options.wait})")
    print(f"UI: {install_into_ui_copy(data_dir)}")

    import Vantorel
    if not options.real_time:
        Vantorel.time = clock   # the strategy's pauses pass on the table's virtual clock
    Live_Graph.output_folder = data_dir / "charts"
    Live_Graph.wait_for_close = options.keep_window

    base_unit, why = choose_base_unit(Vantorel, options)
    print(f"Base unit: {base_unit} {options.currency} ({why})")
    odds = session_odds.announce(base_unit, options)

    print(f"Playing: balance {options.balance}, goal {options.goal}, loss limit {options.max_loss}")
    started = time.monotonic()
    Vantorel.Vantorel_Strategy(options.casino, options.table, options.currency, base_unit,
                               host_number(options.balance), host_number(options.goal),
                               host_number(options.max_loss), 0, options.to, VERSION,
                               not options.no_live_stats)
    progress.finish(table)
    report(options, table, time.monotonic() - started)
    session_odds.place_result(odds, Kestrava.run_store().runs()[-1])
    return 0


def report(options, table, seconds):
    runs = Kestrava.run_store().runs()
    run = runs[-1]
    print(f"Run record ({seconds:.1f} s of real time):")
    for name in ("date", "casino", "strategy", "base_unit", "initial_balance", "goal", "balance", "result",
                 "total_time"):
        print(f"  {name:16s} {run[name]}")
    if run["series"]:
        print(f"  {'graph points':16s} {len(run['series'][-1])}")
    agrees = Decimal(repr(run["balance"])) == table.balance == table.book_balance()
    print(f"Table's own book: balance {table.balance} after {len(table.spins)} spins "
          f"({'agrees with' if agrees else 'DIFFERS from'} the run's book balance)")
    chart = Live_Graph.last_image or "shown in the Live Stats window"
    print(f"Chart:    {chart}")
    print(f"Database: {Kestrava.run_store().path} (runs stored: {len(runs)}; "
          f"python host/show_runs.py --data-dir {options.data_dir} lists them)")
    sent = Kestrava.mailer().sent
    print(f"E-mail:   {sent[-1] if sent else 'none'}")


if __name__ == "__main__":
    sys.exit(main())
