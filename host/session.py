"""One session of the stand-in host: what the real host does around the two modules.

It checks every option, the database and the mail settings, asks the strategy
module for the best base unit at the simulated table, writes the strategy
form, installs the strategy into a working copy of the sample UI, plays a live
run there while showing each spin, and then shows the run record and where
the chart, the database and the e-mail are.

By default the table runs on a virtual clock, so a run of hours at a real
table's pace plays in seconds; --real-time plays at the table's real pace.
Everything the session writes goes under --data-dir (default ./session-data,
relative to the current folder). Ctrl-C stops the session at once: the
table's book of it is stored as an interrupted run, and the exit status is 130.
SIGTERM and SIGHUP stop it the same way, with exit status 143 and 129.
"""

from __future__ import annotations

import os
import sys

if __name__ == "__main__":
    # First of all, before the heavier imports: a stop while the session loads ends it with one line.
    _HOST = os.path.dirname(os.path.realpath(__file__))
    if _HOST not in sys.path:
        sys.path.insert(0, _HOST)
    import session_signals

    session_signals.install()
    try:
        # The core refuses at its import a setting it cannot take (VANTOREL_GENERATOR): one line, before play.
        import vantorel_odds  # noqa: F401
    except ImportError as error:
        print(f"session.py: the session cannot start: {error}", file=sys.stderr)
        sys.exit(2)

import argparse  # noqa: E402
import json  # noqa: E402
import random  # noqa: E402
import secrets  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402
from collections.abc import Sequence  # noqa: E402
from datetime import datetime  # noqa: E402
from decimal import Decimal  # noqa: E402
from pathlib import Path  # noqa: E402
from types import ModuleType  # noqa: E402
from typing import TYPE_CHECKING, Any, Union  # noqa: E402

HOST_DIR = Path(__file__).resolve().parent
if str(HOST_DIR) not in sys.path:
    sys.path.insert(0, str(HOST_DIR))

import data_folder  # noqa: E402
import session_odds  # noqa: E402
import session_settings  # noqa: E402
import session_signals  # noqa: E402
from kestrava_mail import MailSettingsError  # noqa: E402
from kestrava_storage import RECORD_FIELDS, StorageError  # noqa: E402
from kestrava_table import StalledWait, TableLimits, VirtualClock, as_host_number  # noqa: E402
from session_options import first_bet_problem, money, parse_arguments, splits_of  # noqa: E402
from session_progress import SpinProgress  # noqa: E402

import Kestrava  # noqa: E402  (the host folder must be on the path first)
import Live_Graph  # noqa: E402
from vantorel_odds.rim import command as output_rim  # noqa: E402
from vantorel_odds.rim import output  # noqa: E402

if TYPE_CHECKING:
    from kestrava_table import Clock, SimulatedTable


# A number the host hands the strategy: an int when whole, else a float.
HostNumber = Union[int, float]

VERSION = "stand-in host 1"
EXIT_CANNOT_START = 2


def place(where: Union[str, os.PathLike[str]]) -> str:
    """A path as the player reads it best: ./relative under the current folder, else absolute."""
    path = Path(where)
    if not path.is_absolute():
        return "./" + path.as_posix()
    try:
        return "./" + path.relative_to(Path.cwd()).as_posix()
    except ValueError:
        return str(path)


class CannotStart(Exception):
    """The session cannot play: a setting of the host or a base unit that no bet could use."""


def host_number(value: Decimal) -> HostNumber:
    """The host hands money to the strategy as int or float."""
    return as_host_number(Decimal(value))


def write_form(form_folder: Path, splits: str, wait: str) -> Path:
    """The form as the host's UI saves it (the wait input's value is a text), written whole."""
    path = form_folder / "form_data.txt"
    form = json.dumps({"strategy": "Vantorel", "Vantorel_input": splits, "wait_vantorel": wait})
    try:
        data_folder.write_whole(path, form.encode("ascii"))  # json.dumps escapes all else
    except OSError as error:
        raise CannotStart(f"cannot write the strategy form {place(path)}: {data_folder.reason(error)}") from None
    return path


def _copy_folder(source: Path, target: Path) -> None:
    """Copies the folder's contents (not its permission bits or times), stopping at the first error."""
    target.mkdir(parents=True)
    for entry in sorted(source.iterdir()):
        if entry.is_dir():
            _copy_folder(entry, target / entry.name)
        else:
            shutil.copyfile(entry, target / entry.name)


def install_into_ui_copy(data_dir: Path) -> str:
    """Copies the sample UI and imports the installer against the copy; returns a status line."""
    source = HOST_DIR / "ui"
    copy = data_dir / "ui"
    # Copied whole beside it first, so that the copy is never a half copy (the
    # session holds the data folder: no one else copies or installs there).
    staged = data_dir / ".ui.tmp"
    try:
        if staged.exists():
            shutil.rmtree(staged)
        if source.is_dir():
            # Contents only: the copy's own permission bits and times are the installer's business.
            _copy_folder(source, staged)
        else:
            staged.mkdir(parents=True)
        if copy.exists():
            shutil.rmtree(copy)
        staged.rename(copy)
    except OSError as error:  # a full disk, a copy left that cannot be removed
        shutil.rmtree(staged, ignore_errors=True)
        raise CannotStart(f"cannot copy the sample UI into {place(copy)}: {data_folder.reason(error)}") from None
    except BaseException:  # a stop while it copies: no staged copy is left behind
        session_signals.ignore()
        shutil.rmtree(staged, ignore_errors=True)
        raise
    setattr(sys, "_MEIPASS", str(copy))  # the folder a frozen host unpacks itself in
    try:
        import Add_strategy_Vantorel  # noqa: F401  (importing it is the install)
    finally:
        delattr(sys, "_MEIPASS")
    page, script = copy / "index.html", copy / "scripts.js"
    if not page.exists() or not script.exists():
        return f"no sample UI in {source}; nothing to install into"
    found = [
        '<option value="Vantorel">' in page.read_text(),
        'id="wait_vantorel"' in page.read_text(),
        "function toggleVantorelOptions()" in script.read_text(),
    ]
    if all(found):
        return f"strategy entry, form fields and toggle installed into {place(copy)}"
    return f"installer ran against {place(copy)}, but not every block is in place (see its messages above)"


class Session:
    """One session: set-up, play and report, with what Ctrl-C needs to sum it up."""

    def __init__(self, options: argparse.Namespace) -> None:
        self.options = options
        self.currency: str = options.currency
        self.seed: int = options.seed if options.seed is not None else secrets.randbelow(2**32)
        self.data_dir: Path = options.data_dir
        self.form_folder = self.data_dir / Kestrava.DATA_FOLDER
        self.clock: Clock = time if options.real_time else VirtualClock(start=time.time())
        self.progress = SpinProgress(self.currency, options.balance, options.goal)
        self.table: SimulatedTable | None = None
        self.base_unit: HostNumber | None = None
        self.odds: session_odds.Announced | None = None  # the exact odds of the run about to be played
        self.playing_since: tuple[float, float] | None = None  # (monotonic time, the table's clock)
        self.records_before = 0
        self.hold: data_folder.FolderHold | None = None

    def money(self, amount: Union[int, float, Decimal]) -> str:
        return money(amount, self.currency)

    # Set-up ------------------------------------------------------------------

    def load_chart_library(self) -> None:
        """Loads what the chart at the run's end needs, with its cache in the data folder (unless one is set).

        Loaded now, a stop while it loads is a stop before the run; at the
        run's end the library's extension modules would take it for a failed
        start of their own, and the stop would be lost."""
        if not os.environ.get("MPLCONFIGDIR"):
            cache = self.data_dir / ".matplotlib"
            try:
                data_folder.ensure_folder(cache)
            except OSError as error:
                raise CannotStart(
                    f"cannot make the chart library's folder {place(cache)}: {data_folder.reason(error)}"
                ) from None
            os.environ["MPLCONFIGDIR"] = str(cache)
        with session_signals.held():  # numpy and the chart library take a stop in their start for a failure
            Live_Graph.load()

    def open_table(self) -> None:
        options = self.options
        betting = options.round_seconds * 0.6
        Kestrava.configure(
            clock=self.clock,
            data_path=self.form_folder,
            seed=self.seed,
            balance=options.balance,
            limits=TableLimits(split=options.split_limit),
            betting_seconds=betting,
            spin_seconds=options.round_seconds - betting,
            light_seconds=options.light_seconds,
            on_spin=self.progress,
            before_operation=session_signals.raise_noted,  # a safe point for a stop noted meanwhile
        )
        self.table = Kestrava.open_table(options.casino, options.table)
        chips = " ".join(self.money(chip).split()[0] for chip in self.table.chips(self.currency))
        print(
            f"Table: {options.casino} / {options.table}, single zero, chips {chips} {self.currency}, "
            f"split limit {self.money(options.split_limit)}, "
            f"{'real-time' if options.real_time else 'virtual'} clock"
        )
        given = "given" if options.seed is not None else "drawn at random"
        print(f"Seed: {self.seed} ({given}; --seed {self.seed} plays this session again)")

    def check_host_settings(self) -> None:
        """The database opens (created or migrated) and the mail settings read, before any spin."""
        try:
            Kestrava.check_settings()
        except (StorageError, MailSettingsError) as error:
            raise CannotStart(str(error)) from None
        mail = Kestrava.mailer()
        where = (
            f"SMTP {mail.server.host}:{mail.server.port} (kept in {place(mail.outbox)} if the server refuses it)"
            if mail.server
            else f"filed in {place(mail.outbox)}"
        )
        print(f"Storage: {place(Kestrava.run_store().path)}; mail: {where}")

    def choose_base_unit(self, Vantorel: ModuleType) -> HostNumber:
        """The base unit of the run: the one given, else the strategy's optimal one at this table."""
        options = self.options
        if options.base_unit is not None:
            self.base_unit = host_number(options.base_unit)
            self.report_base_unit(self.base_unit, "given with --base-unit", None)
            return self.base_unit
        # The search draws from the interpreter's generator: seeding it makes the search repeatable.
        random.seed(self.seed)
        # One of the table's chips (get_base_units), and the estimate in percent.
        found: tuple[HostNumber, float] = Vantorel.Vantorel_Optimal_Base_Unit(
            options.casino,
            options.table,
            self.currency,
            host_number(options.balance),
            host_number(options.goal),
            host_number(options.max_loss),
        )
        base_unit, percentage = found
        problem = first_bet_problem(
            options, Decimal(repr(base_unit)) if isinstance(base_unit, float) else Decimal(base_unit)
        )
        if problem:
            raise CannotStart(f"the optimal base unit of this table does not fit: {problem}")
        self.base_unit = base_unit
        self.report_base_unit(
            base_unit, f"optimal at this table, success chance {percentage:.2f} % over 10000 simulated runs", percentage
        )
        return base_unit

    def report_base_unit(self, base_unit: HostNumber, why: str, percentage: float | None) -> None:
        """The line of the chosen base unit; `percentage` is the search's estimate, or None if it was given."""
        print(f"Base unit: {self.money(base_unit)} ({why})")
        self.odds = session_odds.announce(base_unit, self.options)

    def prepare_host_files(self) -> None:
        options = self.options
        os.environ["APPDATA"] = str(self.data_dir)  # where the strategy reads its form
        form_path = write_form(self.form_folder, options.splits, options.wait)
        print(
            f"Strategy form written: {place(form_path)} (splits {options.splits or 'default'!r}, wait {options.wait})"
        )
        print(f"UI: {install_into_ui_copy(self.data_dir)}")

    # Play --------------------------------------------------------------------

    def play(self) -> int:
        options = self.options
        try:
            session_settings.check()
        except session_settings.SettingError as error:
            raise CannotStart(str(error)) from None
        try:
            data_folder.ensure_folder(self.data_dir)
        except OSError as error:
            raise CannotStart(
                f"cannot make the data folder {place(self.data_dir)}: {data_folder.reason(error)}"
            ) from None
        try:  # held until the process ends, also through Ctrl-C's storing of the book
            self.hold = data_folder.hold(self.data_dir, shown_as=place(self.data_dir))
        except data_folder.FolderInUse as busy:
            raise CannotStart(str(busy)) from None
        except OSError as error:
            raise CannotStart(f"cannot lock {place(self.data_dir)}: {data_folder.reason(error)}") from None
        print(f"Session data folder: {place(self.data_dir)}")
        self.open_table()
        self.check_host_settings()
        if not options.no_live_stats:
            self.load_chart_library()
        import Vantorel

        if not options.real_time:
            # The strategy's pauses pass on the table's virtual clock: it looks `time` up in its namespace
            # and uses only the two calls a Clock has.
            Vantorel.time = self.clock  # type: ignore[assignment]
        base_unit = self.choose_base_unit(Vantorel)
        self.prepare_host_files()
        Live_Graph.output_folder = place(self.data_dir / "charts")  # it prints the path it writes, so spelled
        Live_Graph.wait_for_close = options.keep_window
        Live_Graph.goal_balance = host_number(options.balance + options.goal)
        Live_Graph.loss_floor = host_number(options.balance - options.max_loss)

        print(
            f"Playing: balance {self.money(options.balance)}, goal {self.money(options.goal)}, "
            f"loss limit {self.money(options.max_loss)}, splits {len(splits_of(options.splits))}, "
            f"wait {options.wait or 0}"
        )
        session_signals.raise_noted()  # a stop noted during the set-up ends it before the run
        self.records_before = Kestrava.records_stored()
        self.playing_since = (time.monotonic(), self.clock.time())
        self.progress.start()
        try:
            Vantorel.Vantorel_Strategy(
                options.casino,
                options.table,
                self.currency,
                base_unit,
                host_number(options.balance),
                host_number(options.goal),
                host_number(options.max_loss),
                0,
                options.to,
                VERSION,
                not options.no_live_stats,
            )
            session_signals.raise_noted()  # a stop that came where Python drops exceptions, at the run's end
            session_signals.ignore()  # the run is over and its record stored: a signal changes nothing now
        except StalledWait as stalled:
            raise self.stalled_before_play(stalled) from None
        finally:
            self.progress.stop()
        seconds = time.monotonic() - self.playing_since[0]
        print(
            f"Played {self.progress.spins} spins, {self.progress.staked_spins} with a stake on the layout "
            f"({seconds:.1f} s of real time)"
        )
        self.report_run()
        return 0

    def stalled_before_play(self, stalled: StalledWait) -> Exception:
        """What to raise for a wait that cannot end: before any spin, the strategy waited for its form."""
        if self.table is not None and self.table.spins:
            return stalled
        form = self.form_folder / "form_data.txt"
        if form.exists() and form.stat().st_size == 0:
            return CannotStart(
                f"the strategy form {place(form)} was emptied by another reader before the run read it, "
                "and the run waited for a form that never comes"
            )
        return CannotStart(f"the run waited before its first spin for what never comes ({stalled})")

    # Report ------------------------------------------------------------------

    def report_run(self) -> None:
        """The run record as the host got it, the table's own book, and where everything is."""
        last = Kestrava.last_record()
        table = self.table
        assert last is not None and table is not None  # the run stored its record at the table opened for it
        record, series, stored_as = last
        # The strategy's values: host numbers for the money, texts for the rest.
        fields: dict[str, Any] = dict(zip(RECORD_FIELDS, record))
        print("Run record:")
        for name, value in fields.items():
            shown = self.money(value) if name in ("base_unit", "initial_balance", "goal", "balance") else value
            print(f"  {name:16s} {shown}")
        if series:
            print(f"  {'graph points':16s} {len(series[-1])}")
        final = Decimal(repr(fields["balance"])) if isinstance(fields["balance"], float) else fields["balance"]
        agrees = final == table.balance == table.book_balance()
        print(
            f"Table's own book: balance {self.money(table.balance)} after {len(table.spins)} spins "
            f"({'agrees with' if agrees else 'DIFFERS from'} the run's book balance)"
        )
        if not self.options.no_live_stats:
            if Live_Graph.last_image:
                chart = place(Live_Graph.last_image)
            elif Live_Graph.last_problem:
                chart = f"not written ({Live_Graph.last_problem})"
            else:
                chart = "shown in the Live Stats window"
            print(f"Chart:    {chart}")
        store = Kestrava.run_store()
        if isinstance(stored_as, int):
            print(
                f"Database: {place(store.path)} (run {stored_as}; {place(Path(sys.executable))} {place(HOST_DIR / 'show_runs.py')} "
                f"--data-dir {place(self.data_dir)} lists the stored runs)"
            )
        elif stored_as:
            print(f"Database: the record could not be stored there; it is kept in {place(stored_as)}")
        else:
            print("Database: the record could not be stored there, nor kept in a file (see the warning above)")
        mail = Kestrava.mailer()
        if mail.lost:
            print(f"E-mail:   could not be kept in the outbox {place(mail.outbox)} ({mail.lost[-1]})")
        elif mail.unsent:
            path, why = mail.unsent[-1]
            print(f"E-mail:   not taken by the mail server ({why}); kept in the outbox: {place(path)}")
        else:
            print(f"E-mail:   {place(mail.sent[-1]) if mail.sent else 'none'}")
        session_odds.place_result(self.odds, fields, self.options.currency, table.spins)

    # Ctrl-C, SIGTERM, SIGHUP ------------------------------------------------

    def interrupted(self, stop: BaseException) -> str:
        """Stores the table's book of a session `stop` ended while it played; returns the one-line summary."""
        session_signals.ignore()  # a second signal must not cut the storing short
        self.progress.stop()
        table = self.table
        by = session_signals.stopped_by(stop)
        if self.playing_since is None or table is None:
            return f"Interrupted{by} {session_signals.NOTHING_PLAYED}"
        where = (
            f"spin {len(table.spins)}: balance {self.money(table.balance)} "
            f"(started with {self.money(self.options.balance)}), {self.progress.staked_spins} spins with "
            "a stake"
        )
        on_layout = table.stake_on_layout()
        if on_layout:
            where += f", {self.money(on_layout)} on the layout"
        if Kestrava.records_stored() > self.records_before:
            return f"Interrupted{by} at {where}; the run had already stored its record."
        elapsed = int(self.clock.time() - self.playing_since[1])
        record = [
            datetime.now().date().strftime("%d/%m/%Y"),
            self.options.casino,
            "Vantorel",
            self.base_unit,
            host_number(self.options.balance),
            host_number(self.options.goal),
            as_host_number(table.balance),
            "Interrupted",
            Kestrava.format_time(elapsed),
        ]
        series: list[Sequence[HostNumber]] = [
            [0] + list(range(1, len(table.spins) + 1)),
            [host_number(self.options.balance)] + [as_host_number(s.balance_after) for s in table.spins],
        ]
        stored_as = Kestrava.save_interrupted_session(record, series)
        if isinstance(stored_as, int):
            kept = f"the table's book is stored as interrupted run {stored_as} in {place(Kestrava.run_store().path)}"
        elif stored_as is not None:
            kept = f"the table's book could not be stored; it is kept in {place(stored_as)}"
        else:
            kept = "the table's book could not be stored, nor kept in a file (see the warning above)"
        return f"Interrupted{by} at {where}; {kept}."


def main(argv: Sequence[str] | None = None) -> int:
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    session = Session(options)
    session_signals.raise_stops()  # from here on a stop is caught below, and what was played is stored
    try:
        try:
            return session.play()
        except CannotStart as reason:
            session_signals.ignore()  # the line says why; a stop while it is said is the stop's, below
            session.progress.stop()
            print(f"session.py: the session cannot start: {reason}", file=sys.stderr)
            return EXIT_CANNOT_START
    except KeyboardInterrupt as stop:  # Ctrl-C, SIGTERM or SIGHUP (session_signals)
        line = session.interrupted(stop)
        output.begin_line()
        print(line, flush=True)
        return session_signals.exit_status(stop)
    finally:
        session_signals.ignore()


if __name__ == "__main__":
    # The run is played and stored even when the output fails; one line then says so (exit status 1).
    sys.exit(output_rim.run_keeping_on("session.py", main))
