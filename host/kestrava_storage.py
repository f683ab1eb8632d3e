"""Stored runs of the stand-in host: an SQLite database in the user's data folder.

A run hands its balance history as two lists (save_balance, x values then y
values) and then its one-line record (save_data); the record takes the series
saved since the previous record, so each stored run carries its own graph.
"""
import json
import sqlite3
from contextlib import closing
from datetime import datetime, timezone
from pathlib import Path

DATABASE_NAME = "kestrava_runs.sqlite3"

RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal", "balance", "result",
                 "total_time")

SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    date TEXT, casino TEXT, strategy TEXT,
    base_unit, initial_balance, goal, balance,
    result TEXT, total_time TEXT
);
CREATE TABLE IF NOT EXISTS balance_series (
    id INTEGER PRIMARY KEY,
    run_id INTEGER REFERENCES runs(id),
    saved_at TEXT NOT NULL,
    position INTEGER NOT NULL,
    run_values TEXT NOT NULL
);
"""


def _storable(value):
    """Numbers and texts are stored as they are; anything else the host was handed as its text."""
    if value is None or isinstance(value, (int, float, str)):
        return value
    return str(value)


def _json_value(value):
    return str(value)


class RunStore:
    """The database of saved runs at one path (created with its folder on first use)."""

    def __init__(self, path):
        self.path = Path(path)

    def _connect(self):
        self.path.parent.mkdir(parents=True, exist_ok=True)
        connection = sqlite3.connect(self.path)
        connection.executescript(SCHEMA)
        return connection

    def save_series(self, values):
        """Stores one list of the balance history; it waits for the next run record."""
        text = json.dumps(list(values), default=_json_value)
        with closing(self._connect()) as connection, connection:
            position = connection.execute(
                "SELECT COUNT(*) FROM balance_series WHERE run_id IS NULL").fetchone()[0]
            connection.execute("INSERT INTO balance_series (run_id, saved_at, position, run_values) "
                               "VALUES (NULL, ?, ?, ?)", (_now(), position, text))

    def save_record(self, record):
        """Stores a run record of 9 items; returns the new run's id."""
        record = list(record)
        if len(record) != len(RECORD_FIELDS):
            raise ValueError(f"a run record has {len(RECORD_FIELDS)} items, not {len(record)}")
        with closing(self._connect()) as connection, connection:
            cursor = connection.execute(
                f"INSERT INTO runs (saved_at, {', '.join(RECORD_FIELDS)}) VALUES (?{', ?' * len(RECORD_FIELDS)})",
                [_now()] + [_storable(item) for item in record])
            run_id = cursor.lastrowid
            connection.execute("UPDATE balance_series SET run_id = ? WHERE run_id IS NULL", (run_id,))
        return run_id

    def runs(self):
        """Every stored run, oldest first, as dicts with its series under "series"."""
        if not self.path.exists():
            return []
        with closing(self._connect()) as connection:
            connection.row_factory = sqlite3.Row
            rows = [dict(row) for row in connection.execute("SELECT * FROM runs ORDER BY id")]
            for row in rows:
                row["series"] = [json.loads(text) for (text,) in connection.execute(
                    "SELECT run_values FROM balance_series WHERE run_id = ? ORDER BY position, id",
                    (row["id"],))]
        return rows


def _now():
    return datetime.now(timezone.utc).isoformat(timespec="seconds")
