"""Stand-in for the host's table-automation module: a simulated table, storage and mail.

Every operation the strategy module calls is here with the host's names and
arguments. The table operations act on a simulated single-zero table (one per
casino and table pair, opened on first use; see kestrava_table.py); save_balance and
save_data write to an SQLite database, send_email writes a real message into
an outbox folder or sends it over SMTP. `configure` sets where and how (one
frozen HostSettings, which `settings` returns, replaced at each call); the
session runner calls it before a run, and `check_settings` before the first
spin, so that a database or a mail setting that cannot be used is known
before anything is played.

The host's own faults never lose a played run: the balance lists wait in
memory until the record comes and are stored with it in one transaction; a
record the database does not take is written as a JSON file beside it (in
unsaved-runs/) with a one-line warning; mail the server does not take stays
in the outbox. Every file is written whole or not at all, and only inside the
data folder: what cannot be written there (a full disk, an outbox that cannot
be written) is said in one warning line, and the run goes on to its end.
"""

from __future__ import annotations

import json
import os
import sqlite3
import sys
import time as _real_time
from collections.abc import Iterable
from dataclasses import dataclass, field, replace
from datetime import datetime
from decimal import Decimal
from pathlib import Path
from typing import TYPE_CHECKING, Optional, TypedDict, Union

import data_folder
from kestrava_mail import Mailer, RunSummary, SmtpServer, compose_summary
from kestrava_storage import DATABASE_NAME, RunStore, StorageError, series_text
from kestrava_table import SimulatedTable, SpinRecord, TableError, TableLimits, exact

if TYPE_CHECKING:
    from collections.abc import Callable, Sequence
    from typing import Unpack

    from kestrava_table import Clock, Seed

__all__ = ["configure", "open_table", "table_for", "TableError"]

DATA_FOLDER = "Zephalon_Roulette"

# Money as the strategy hands it to the table's operations: the host's ints and floats, or
# Decimals where the caller counts in them.
Amount = Union[int, float, Decimal]
# The table's money as it hands it back: an int when whole, else a float.
Money = Union[int, float]
# Where a stored run is: its id in the database, the file that keeps it, or nowhere (None).
StoredAs = Union[int, Path, None]


def default_data_path() -> Path:
    """The user's data folder of the host: %APPDATA%/Zephalon_Roulette, else ~/.local/share/..."""
    base = os.environ.get("APPDATA") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return Path(base) / DATA_FOLDER


class TableSettings(TypedDict, total=False):
    """Settings of the simulated tables opened later: the fields of SimulatedTable but its balance and clock."""

    currency_chips: dict[str, Sequence[str]]
    limits: TableLimits
    seed: Seed
    betting_seconds: float
    spin_seconds: float
    shown_results: int
    light_seconds: float
    on_spin: Optional[Callable[[SimulatedTable, SpinRecord], object]]


@dataclass(frozen=True)
class HostSettings:
    """Where and how the host works; `configure` makes a new one from the last.

    `data_path` None is the user's data folder, `smtp` None the server that the
    KESTRAVA_SMTP_* variables name (read when the mail is first used), if any.
    The clock and the balance are those of the tables opened later, too."""

    clock: Clock = _real_time
    data_path: Union[str, os.PathLike[str], None] = None
    smtp: Optional[SmtpServer] = None
    balance: Amount = 1000
    table: TableSettings = field(default_factory=TableSettings)  # replaced, never changed in place
    # Called before each table operation: where the host may raise what must stop the run (a noted stop signal).
    before_operation: Optional[Callable[[], object]] = None

    def data_folder(self) -> Path:
        return Path(self.data_path) if self.data_path else default_data_path()


class _Host:
    """What the operations share: the settings, the open tables, where runs and mail go."""

    def __init__(self) -> None:
        self.settings = HostSettings()
        self.tables: dict[tuple[object, object], SimulatedTable] = {}
        self.mailer: Optional[Mailer] = None
        self.store: Optional[RunStore] = None
        self.pending_series: list[list[object]] = []  # balance lists of the run in progress, stored with its record
        self.unsaved_runs: list[Path] = []  # files holding records the database did not take
        self.records_saved = 0
        # (record, balance lists, run id or the file that keeps it) of the latest record
        self.last_run: Optional[tuple[list[object], list[list[object]], StoredAs]] = None

    def paths(self) -> tuple[RunStore, Mailer]:
        data_path = self.settings.data_folder()
        if self.store is None or self.store.path.parent != data_path:
            self.store = RunStore(data_path / DATABASE_NAME)
        if self.mailer is None or self.mailer.outbox.parent != data_path:
            self.mailer = Mailer(data_path / "outbox", self.settings.smtp or SmtpServer.from_environment())
        return self.store, self.mailer


_host = _Host()


def configure(
    *,
    clock: Optional[Clock] = None,
    data_path: Union[str, os.PathLike[str], None] = None,
    smtp: Optional[SmtpServer] = None,
    balance: Optional[Amount] = None,
    before_operation: Optional[Callable[[], object]] = None,
    **table_settings: Unpack[TableSettings],
) -> None:
    """Sets the clock, the data folder, the SMTP server, the hook before each table operation and the
    settings of tables opened later.

    Table settings are the fields of SimulatedTable (balance, seed, limits,
    betting_seconds, spin_seconds, light_seconds, on_spin, ...); each keeps
    its value until it is set again."""
    old = _host.settings
    _host.settings = replace(
        old,
        clock=old.clock if clock is None else clock,
        data_path=old.data_path if data_path is None else data_path,
        smtp=old.smtp if smtp is None else smtp,
        balance=old.balance if balance is None else balance,
        table=_merged(old.table, table_settings),
        before_operation=old.before_operation if before_operation is None else before_operation,
    )
    _host.mailer = None
    _host.store = None


def settings() -> HostSettings:
    """The settings the operations use now."""
    return _host.settings


def _merged(base: TableSettings, changes: TableSettings) -> TableSettings:
    merged = base.copy()
    merged.update(changes)
    return merged


def open_table(
    casino: object,
    table: object,
    *,
    balance: Optional[Amount] = None,
    clock: Optional[Clock] = None,
    **overrides: Unpack[TableSettings],
) -> SimulatedTable:
    """Opens (or reopens, afresh) the simulated table of a casino and table pair.

    Settings not given are the configured ones."""
    host = _host.settings
    simulated = SimulatedTable(
        exact(host.balance if balance is None else balance),
        clock=host.clock if clock is None else clock,
        **_merged(host.table, overrides),
    )
    _host.tables[(casino, table)] = simulated
    return simulated


def table_for(casino: object, table: object) -> SimulatedTable:
    """The simulated table of that pair, opened with the configured settings on first use."""
    before = _host.settings.before_operation
    if before is not None:
        before()
    simulated = _host.tables.get((casino, table))
    if simulated is None:
        simulated = open_table(casino, table)
    return simulated


def run_store() -> RunStore:
    return _host.paths()[0]


def mailer() -> Mailer:
    return _host.paths()[1]


def check_settings() -> None:
    """Opens (creating or migrating) the database and reads the mail settings.

    Raises kestrava_storage.StorageError or kestrava_mail.MailSettingsError
    with a line that says what is wrong."""
    store, _ = _host.paths()
    store.check()


def records_stored() -> int:
    """How many run records save_data has taken in this process (stored or kept in a file)."""
    return _host.records_saved


def last_record() -> Optional[tuple[list[object], list[list[object]], StoredAs]]:
    """(record, balance lists, run id in the database or the file that keeps it) of the latest record."""
    return _host.last_run


def save_interrupted_session(record: Iterable[object], series: Iterable[Iterable[object]]) -> StoredAs:
    """Stores the table's book of a session stopped before its run's end; returns as save_data."""
    _host.pending_series = [list(values) for values in series]
    return save_data(record, status="interrupted")


def unsaved_runs() -> list[Path]:
    """Files holding run records that the database did not take, oldest first."""
    return list(_host.unsaved_runs)


def _warn(line: str) -> None:
    print(line, file=sys.stderr, flush=True)


# Table operations ------------------------------------------------------------


def max_bets(casino: object, table: object) -> list[Money]:
    return table_for(casino, table).limits.as_list()


def is_light(casino: object, table: object) -> bool:
    return table_for(casino, table).is_light()


def mute(casino: object, table: object) -> None:
    table_for(casino, table).muted = True


def speak_message() -> None:
    for simulated in _host.tables.values():
        simulated.spoken.append("The table is quiet; waiting for players before betting.")


def can_I_bet(casino: object, table: object) -> bool:
    return table_for(casino, table).wait_until_open()


def bet_time_closed(casino: object, table: object) -> bool:
    return table_for(casino, table).wait_until_closed()


def result_check(casino: object, table: object, i: int) -> int:
    return table_for(casino, table).result(i)


def save_last_results(casino: object, table: object) -> None:
    table_for(casino, table).keep_results_as_reference()


def is_there_a_difference(casino: object, table: object) -> bool:
    return table_for(casino, table).has_new_result()


def get_base_units(casino: object, table: object, currency: str) -> list[Money]:
    return table_for(casino, table).chips(currency)


def find_best_combination(
    casino: object, table: object, currency: str, amount: Amount, version: object
) -> dict[Money, int]:
    return table_for(casino, table).combination(currency, amount)


def click_at_base_unit(
    casino: object,
    table: object,
    currency: str,
    base_unit: Amount,
    balance: object,
    initial_balance: object,
    version: object,
) -> None:
    table_for(casino, table).select_chip(currency, base_unit)


def click_on_cheval(casino: object, table: object, n: int, m: int) -> None:
    table_for(casino, table).place_on_split(n, m)


def click_on_black(casino: object, table: object) -> None:
    table_for(casino, table).place_on_black()


def click_at_undo(casino: object, table: object, balance: object, initial_balance: object) -> None:
    table_for(casino, table).undo()


def click_at_repeat(casino: object, table: object, initial_balance: object, version: object) -> None:
    table_for(casino, table).repeat()


def click_at_double(casino: object, table: object, initial_balance: object, version: object) -> None:
    table_for(casino, table).double()


# Reporting -----------------------------------------------------------------------


def format_time(seconds: float) -> str:
    """H:MM:SS; a negative duration (a clock set back during the run) keeps its sign."""
    sign = "-" if seconds < 0 else ""
    hours, rest = divmod(abs(int(seconds)), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{sign}{hours}:{minutes:02d}:{secs:02d}"


def save_balance(values: Iterable[object]) -> None:
    _host.pending_series.append(list(values))


def save_data(record: Iterable[object], status: str = "finished") -> StoredAs:
    """Stores the record with the balance lists handed since the last one; never loses it.

    If the database does not take it, the record and its lists are written as
    JSON into unsaved-runs/ of the data folder and a one-line warning says
    where; if that cannot be written either, the warning says why, and the
    result is None."""
    series, _host.pending_series = _host.pending_series, []
    kept: StoredAs
    try:
        kept = run_store().save_run(record, series, status)
    except (StorageError, sqlite3.Error, OSError, ValueError) as error:
        folder = _host.settings.data_folder() / "unsaved-runs"
        try:
            kept = _keep_unsaved(folder, record, series, status, error)
        except OSError as unkept:
            kept = None
            _warn(
                f"Storage: the run record could not be stored ({error}), nor kept in {folder} "
                f"({data_folder.reason(unkept)})"
            )
        else:
            _warn(f"Storage: the run record could not be stored ({error}); written to {kept}")
    _host.records_saved += 1
    _host.last_run = (list(record), series, kept)
    return kept


def _keep_unsaved(
    folder: Path, record: Iterable[object], series: Iterable[Iterable[object]], status: str, error: Exception
) -> Path:
    """Writes the record and its lists whole into `folder`; returns the file, or raises OSError."""
    content = json.dumps(
        {
            "record": [str(item) if not isinstance(item, (int, float, str)) else item for item in record],
            "series": [json.loads(series_text(values)) for values in series],
            "status": status,
            "error": str(error),
        },
        indent=1,
    )
    name = f"run-{datetime.now().strftime('%Y%m%d-%H%M%S')}-{os.getpid()}-{len(_host.unsaved_runs) + 1}.json"
    path = data_folder.write_whole(folder / name, content.encode("utf-8"))
    _host.unsaved_runs.append(path)
    return path


def send_email(
    casino: object,
    table: object,
    to_addr: str,
    result: str,
    currency: object,
    base_unit: object,
    initial_balance: object,
    balance: object,
    goal: object,
    total_time: object,
    strategy: str,
    *,
    from_addr: str,
) -> None:
    summary = RunSummary(
        casino,
        table,
        to_addr,
        result,
        currency,
        base_unit,
        initial_balance,
        balance,
        goal,
        total_time,
        strategy,
        from_addr=from_addr,
    )
    mailer().deliver(compose_summary(summary))
