"""Stored runs of the stand-in host: an SQLite database in the user's data folder.

A run hands its balance history as two lists (x values then y values) and then
its one-line record; the record is stored together with the lists handed
before it, so each stored run carries its own graph. A run is "finished" (the
strategy's own record) or "interrupted" (the table's book of a session that
was stopped before the strategy could close it).

The database carries its schema version (SQLite's user_version). A database of
an older version is migrated when it is opened; one of a newer version, of an
unknown layout or that is not a database at all is refused with StorageError,
so that a session finds out before it plays rather than when it stores.
"""

import json
import os
import sqlite3
from collections.abc import Iterable, Mapping
from contextlib import closing
from datetime import datetime, timezone
from pathlib import Path
from typing import Any, Union

DATABASE_NAME = "kestrava_runs.sqlite3"

RECORD_FIELDS = (
    "date",
    "casino",
    "strategy",
    "base_unit",
    "initial_balance",
    "goal",
    "balance",
    "result",
    "total_time",
)

# Version 1 had no status column and left user_version at 0; version 2 adds the status.
SCHEMA_VERSION = 2

CREATE_TABLES = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    date TEXT, casino TEXT, strategy TEXT,
    base_unit, initial_balance, goal, balance,
    result TEXT, total_time TEXT,
    status TEXT NOT NULL DEFAULT 'finished'
);
CREATE TABLE IF NOT EXISTS balance_series (
    id INTEGER PRIMARY KEY,
    run_id INTEGER REFERENCES runs(id),
    saved_at TEXT NOT NULL,
    position INTEGER NOT NULL,
    run_values TEXT NOT NULL
);
"""

COLUMNS = {
    "runs": {"id", "saved_at", *RECORD_FIELDS, "status"},
    "balance_series": {"id", "run_id", "saved_at", "position", "run_values"},
}

STATUSES = ("finished", "interrupted")

# What SQLite stores of a record's item: a number, a text or nothing.
Storable = Union[int, float, str, None]


class StorageError(Exception):
    """The database cannot be used as it is; the text says why and where."""


def _storable(value: object) -> Storable:
    """Numbers and texts are stored as they are; anything else the host was handed as its text."""
    if value is None or isinstance(value, (int, float, str)):
        return value
    return str(value)


def _json_value(value: object) -> str:
    return str(value)


def series_text(values: Iterable[object]) -> str:
    return json.dumps(list(values), default=_json_value)


class RunStore:
    """The database of saved runs at one path (created with its folder on first use)."""

    def __init__(self, path: Union[str, "os.PathLike[str]"]) -> None:
        self.path = Path(path)
        self._checked = False

    def check(self) -> None:
        """Opens the database once, creating or migrating it; raises StorageError if it cannot be used."""
        with closing(self._connect()):
            pass

    def _connect(self) -> sqlite3.Connection:
        try:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            connection = sqlite3.connect(self.path)
        except (OSError, sqlite3.Error) as error:
            raise StorageError(f"cannot open the database {self.path}: {error}") from error
        if not self._checked:
            try:
                _bring_up_to_date(connection, self.path)
            except sqlite3.Error as error:
                connection.close()
                raise StorageError(f"cannot use the database {self.path}: {error}") from error
            except StorageError:
                connection.close()
                raise
            self._checked = True
        return connection

    def save_series(self, values: Iterable[object]) -> None:
        """Stores one list of the balance history; it waits for the next run record."""
        with closing(self._connect()) as connection, connection:
            _insert_series(
                connection,
                None,
                [values],
                first_position=connection.execute(
                    "SELECT COUNT(*) FROM balance_series WHERE run_id IS NULL"
                ).fetchone()[0],
            )

    def save_record(self, record: Iterable[object], status: str = "finished") -> int:
        """Stores a run record of 9 items with the lists saved before it; returns the new run's id."""
        return self.save_run(record, [], status)

    def save_run(self, record: Iterable[object], series: Iterable[Iterable[object]], status: str = "finished") -> int:
        """Stores a run record of 9 items and its balance lists in one transaction; returns its id.

        Lists saved earlier with save_series and not yet claimed join this run first."""
        items = list(record)
        if len(items) != len(RECORD_FIELDS):
            raise ValueError(f"a run record has {len(RECORD_FIELDS)} items, not {len(items)}")
        if status not in STATUSES:
            raise ValueError(f"a run's status is one of {STATUSES}, not {status!r}")
        with closing(self._connect()) as connection, connection:
            cursor = connection.execute(
                f"INSERT INTO runs (saved_at, status, {', '.join(RECORD_FIELDS)}) "
                f"VALUES (?, ?{', ?' * len(RECORD_FIELDS)})",
                [_now(), status] + [_storable(item) for item in items],
            )
            run_id = cursor.lastrowid
            assert run_id is not None  # set by every INSERT into a table with an integer key
            waiting = connection.execute("SELECT COUNT(*) FROM balance_series WHERE run_id IS NULL").fetchone()[0]
            connection.execute("UPDATE balance_series SET run_id = ? WHERE run_id IS NULL", (run_id,))
            _insert_series(connection, run_id, series, first_position=waiting)
        return run_id

    def runs(self) -> list[dict[str, Any]]:
        """Every stored run, oldest first, as dicts with its series under "series" (a row's values are SQLite's)."""
        if not self.path.exists():
            return []
        with closing(self._connect()) as connection:
            connection.row_factory = sqlite3.Row
            rows = [dict(row) for row in connection.execute("SELECT * FROM runs ORDER BY id")]
            for row in rows:
                row["series"] = [
                    json.loads(text)
                    for (text,) in connection.execute(
                        "SELECT run_values FROM balance_series WHERE run_id = ? ORDER BY position, id", (row["id"],)
                    )
                ]
        return rows


def _insert_series(
    connection: sqlite3.Connection, run_id: int | None, series: Iterable[Iterable[object]], first_position: int
) -> None:
    for offset, values in enumerate(series):
        connection.execute(
            "INSERT INTO balance_series (run_id, saved_at, position, run_values) VALUES (?, ?, ?, ?)",
            (run_id, _now(), first_position + offset, series_text(values)),
        )


def _bring_up_to_date(connection: sqlite3.Connection, path: Path) -> None:
    """Creates the tables of a new database, migrates an older one, refuses anything else.

    All of it is one transaction: a full disk or a stop half-way leaves the
    database as it was, never a part of the schema that the next session
    would take for another one."""
    version: int = connection.execute("PRAGMA user_version").fetchone()[0]  # "not a database" is raised here
    if version > SCHEMA_VERSION:
        raise StorageError(
            f"the database {path} has schema version {version}, written by a newer host; "
            f"this host reads versions up to {SCHEMA_VERSION}"
        )
    if version == SCHEMA_VERSION:
        _require_columns(connection, path, COLUMNS)
        return
    connection.execute("BEGIN IMMEDIATE")
    try:
        tables = {name for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        if "runs" in tables:  # version 1: the same tables without the status column
            wanted = {"runs": COLUMNS["runs"] - {"status"}}
            if "balance_series" in tables:
                wanted["balance_series"] = COLUMNS["balance_series"]
            _require_columns(connection, path, wanted)
            if "status" not in _columns(connection, "runs"):
                connection.execute("ALTER TABLE runs ADD COLUMN status TEXT NOT NULL DEFAULT 'finished'")
        elif tables:
            raise StorageError(
                f"the database {path} has another schema: tables {', '.join(sorted(tables))} and no table 'runs'"
            )
        # Statement by statement: executescript would commit the transaction first.
        for statement in CREATE_TABLES.split(";"):
            if statement.strip():
                connection.execute(statement)
        _require_columns(connection, path, COLUMNS)
        connection.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")
        connection.commit()
    except BaseException:
        connection.rollback()
        raise


def _columns(connection: sqlite3.Connection, table: str) -> set[str]:
    return {row[1] for row in connection.execute(f"PRAGMA table_info({table})")}


def _require_columns(connection: sqlite3.Connection, path: Path, wanted: Mapping[str, set[str]]) -> None:
    for table, columns in wanted.items():
        missing = columns - _columns(connection, table)
        if missing:
            raise StorageError(
                f"the database {path} has another schema: its table {table!r} lacks {', '.join(sorted(missing))}"
            )


def _now() -> str:
    return datetime.now(timezone.utc).isoformat(timespec="seconds")
