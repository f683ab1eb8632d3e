"""Stand-in for the host's table-automation module: a simulated table, storage and mail.

Every operation the strategy module calls is here with the host's names and
arguments. The table operations act on a simulated single-zero table (one per
casino and table pair, opened on first use; see kestrava_table.py); save_balance and
save_data write to an SQLite database, send_email writes a real message into
an outbox folder or sends it over SMTP. `configure` sets where and how; the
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

import json
import os
import sqlite3
import sys
import time as _real_time
from datetime import datetime
from pathlib import Path

import data_folder
from kestrava_mail import Mailer, SmtpServer, compose_summary
from kestrava_storage import DATABASE_NAME, RunStore, StorageError, series_text
from kestrava_table import SimulatedTable, TableError

__all__ = ["configure", "open_table", "table_for", "TableError"]

DATA_FOLDER = "Zephalon_Roulette"


def default_data_path():
    """The user's data folder of the host: %APPDATA%/Zephalon_Roulette, else ~/.local/share/..."""
    base = os.environ.get("APPDATA") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return Path(base) / DATA_FOLDER


class _Host:
    """What the operations share: the open tables, the clock, where runs and mail go."""

    def __init__(self):
        self.tables = {}
        self.clock = _real_time
        self.table_settings = {}
        self.data_path = None
        self.smtp = None
        self.mailer = None
        self.store = None
        self.pending_series = []  # balance lists of the run in progress, stored with its record
        self.unsaved_runs = []  # files holding records the database did not take
        self.records_saved = 0
        self.last_run = None  # (record, balance lists, run id or the file that keeps it)

    def data_folder(self):
        return Path(self.data_path) if self.data_path else default_data_path()

    def paths(self):
        data_path = self.data_folder()
        if self.store is None or self.store.path.parent != data_path:
            self.store = RunStore(data_path / DATABASE_NAME)
        if self.mailer is None or self.mailer.outbox.parent != data_path:
            self.mailer = Mailer(data_path / "outbox", self.smtp or SmtpServer.from_environment())
        return self.store, self.mailer


_host = _Host()


def configure(*, clock=None, data_path=None, smtp=None, **table_settings):
    """Sets the clock, the data folder, the SMTP server and the settings of tables opened later.

    Table settings are the fields of SimulatedTable (balance, seed, limits,
    betting_seconds, spin_seconds, light_seconds, on_spin, ...)."""
    if clock is not None:
        _host.clock = clock
    if data_path is not None:
        _host.data_path = data_path
    if smtp is not None:
        _host.smtp = smtp
    _host.mailer = None
    _host.store = None
    _host.table_settings.update(table_settings)


def open_table(casino, table, **settings):
    """Opens (or reopens, afresh) the simulated table of a casino and table pair."""
    merged = {"balance": 1000, **_host.table_settings, **settings}
    merged.setdefault("clock", _host.clock)
    simulated = SimulatedTable(**merged)
    _host.tables[(casino, table)] = simulated
    return simulated


def table_for(casino, table):
    """The simulated table of that pair, opened with the configured settings on first use."""
    simulated = _host.tables.get((casino, table))
    if simulated is None:
        simulated = open_table(casino, table)
    return simulated


def run_store():
    return _host.paths()[0]


def mailer():
    return _host.paths()[1]


def check_settings():
    """Opens (creating or migrating) the database and reads the mail settings.

    Raises kestrava_storage.StorageError or kestrava_mail.MailSettingsError
    with a line that says what is wrong."""
    store, _ = _host.paths()
    store.check()


def records_stored():
    """How many run records save_data has taken in this process (stored or kept in a file)."""
    return _host.records_saved


def last_record():
    """(record, balance lists, run id in the database or the file that keeps it) of the latest record."""
    return _host.last_run


def save_interrupted_session(record, series):
    """Stores the table's book of a session stopped before its run's end; returns as save_data."""
    _host.pending_series = [list(values) for values in series]
    return save_data(record, status="interrupted")


def unsaved_runs():
    """Files holding run records that the database did not take, oldest first."""
    return list(_host.unsaved_runs)


def _warn(line):
    print(line, file=sys.stderr, flush=True)


# Table operations ------------------------------------------------------------


def max_bets(casino, table):
    return table_for(casino, table).limits.as_list()


def is_light(casino, table):
    return table_for(casino, table).is_light()


def mute(casino, table):
    table_for(casino, table).muted = True


def speak_message():
    for simulated in _host.tables.values():
        simulated.spoken.append("The table is quiet; waiting for players before betting.")


def can_I_bet(casino, table):
    return table_for(casino, table).wait_until_open()


def bet_time_closed(casino, table):
    return table_for(casino, table).wait_until_closed()


def result_check(casino, table, i):
    return table_for(casino, table).result(i)


def save_last_results(casino, table):
    table_for(casino, table).keep_results_as_reference()


def is_there_a_difference(casino, table):
    return table_for(casino, table).has_new_result()


def get_base_units(casino, table, currency):
    return table_for(casino, table).chips(currency)


def find_best_combination(casino, table, currency, amount, version):
    return table_for(casino, table).combination(currency, amount)


def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    table_for(casino, table).select_chip(currency, base_unit)


def click_on_cheval(casino, table, n, m):
    table_for(casino, table).place_on_split(n, m)


def click_on_black(casino, table):
    table_for(casino, table).place_on_black()


def click_at_undo(casino, table, balance, initial_balance):
    table_for(casino, table).undo()


def click_at_repeat(casino, table, initial_balance, version):
    table_for(casino, table).repeat()


def click_at_double(casino, table, initial_balance, version):
    table_for(casino, table).double()


# Reporting -----------------------------------------------------------------------


def format_time(seconds):
    """H:MM:SS; a negative duration (a clock set back during the run) keeps its sign."""
    sign = "-" if seconds < 0 else ""
    hours, rest = divmod(abs(int(seconds)), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{sign}{hours}:{minutes:02d}:{secs:02d}"


def save_balance(values):
    _host.pending_series.append(list(values))


def save_data(record, status="finished"):
    """Stores the record with the balance lists handed since the last one; never loses it.

    If the database does not take it, the record and its lists are written as
    JSON into unsaved-runs/ of the data folder and a one-line warning says
    where; if that cannot be written either, the warning says why, and the
    result is None."""
    series, _host.pending_series = _host.pending_series, []
    try:
        kept = run_store().save_run(record, series, status)
    except (StorageError, sqlite3.Error, OSError, ValueError) as error:
        folder = _host.data_folder() / "unsaved-runs"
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


def _keep_unsaved(folder, record, series, status, error):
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
    *,
    from_addr,
):
    message = compose_summary(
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
    mailer().deliver(message)
