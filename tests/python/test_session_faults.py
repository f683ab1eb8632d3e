"""Sessions against a busy data folder, a taken form, an outbox that cannot be
written and a full disk: each ends with one line that says what happened and
where things are, prints what it would have printed, and never leaves a
half-written file or writes outside its data folder."""

import os
import sqlite3
import subprocess
import sys
import textwrap

import data_folder
import pytest
import read_only
from kestrava_table import StalledWait, VirtualClock
from test_session import NOT_ON_WINDOWS, QUICK, SESSION, database, run_with_signals, session_env

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
QUIET = [*QUICK, "--no-live-stats", "--data-dir", "data"]
BUSY = (
    "session.py: the session cannot start: the data folder ./data is in use by another session; "
    "one session at a time can use a data folder"
)


def start_session(*args, cwd, env=None, driver=None):
    command = [sys.executable, "-c", driver, *args] if driver else [sys.executable, SESSION, *args]
    return subprocess.Popen(
        command, cwd=cwd, env=env or session_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )


def finish(process):
    stdout, stderr = process.communicate(timeout=120)
    return process.returncode, stdout, stderr


def run(*args, cwd, env=None, driver=None):
    return finish(start_session(*args, cwd=cwd, env=env, driver=driver))


def contents(folder):
    """Every file and folder under `folder` with its bytes: what a refused session must not change."""
    return {
        path.relative_to(folder).as_posix(): (None if path.is_dir() else path.read_bytes())
        for path in sorted(folder.rglob("*"))
    }


def statuses(folder):
    if not database(folder).exists():
        return []
    with sqlite3.connect(database(folder)) as connection:
        return [status for (status,) in connection.execute("SELECT status FROM runs ORDER BY id")]


def report_lines(stdout):
    """The report's lines by their heading ("Database", "E-mail", ...)."""
    return {line.split(":", 1)[0]: line for line in stdout.splitlines() if line and not line.startswith(" ")}


# One session per data folder -----------------------------------------------------------------------------


def held_by_this_process(folder):
    return data_folder.hold(folder).release


def held_by_a_process_that_dies(folder):
    holder = subprocess.Popen(
        [
            sys.executable,
            "-c",
            "import sys, data_folder; data_folder.hold(sys.argv[1]); print('held', flush=True); sys.stdin.read()",
            str(folder),
        ],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
        env=session_env(),
    )
    assert holder.stdout.readline() == "held\n"

    def die():
        holder.kill()  # no release of its own: the system drops the lock with the process
        holder.wait()
        holder.stdin.close()
        holder.stdout.close()

    return die


@pytest.mark.parametrize("take", [held_by_this_process, held_by_a_process_that_dies], ids=["released", "holder-died"])
def test_a_session_on_a_data_folder_in_use_says_so_and_writes_nothing(tmp_path, take):
    status, _, stderr = run(*QUIET, cwd=tmp_path)
    assert status == 0, stderr
    let_go = take(tmp_path / "data")
    before = contents(tmp_path / "data")
    try:
        status, stdout, stderr = run(*QUIET, cwd=tmp_path)
    finally:
        let_go()
    assert (status, stdout, stderr.splitlines()) == (2, "", [BUSY])
    assert contents(tmp_path / "data") == before
    # Once the holder lets go, by itself or by dying, the folder is free again.
    status, _, stderr = run(*QUIET, cwd=tmp_path)
    assert status == 0, stderr
    assert statuses(tmp_path / "data") == ["finished", "finished"]


def test_sessions_started_together_on_one_folder_play_one_at_a_time(tmp_path):
    sessions = [start_session(*QUIET, cwd=tmp_path) for _ in range(4)]
    outcomes = [finish(session) for session in sessions]
    played = [stdout for status, stdout, _ in outcomes if status == 0]
    for status, stdout, stderr in outcomes:
        if status == 0:
            assert stderr == "" and "Run record:" in stdout, stderr
        else:
            assert (status, stdout, stderr.splitlines()) == (2, "", [BUSY])
    # However they overlapped, each session that played stored its run whole.
    assert played and statuses(tmp_path / "data") == ["finished"] * len(played)


def test_the_ui_copy_is_made_afresh_over_what_a_session_that_died_left(tmp_path):
    left = {"ui/stale.js": "old", ".ui.tmp/index.html": "<html>half"}
    for name, text in left.items():
        (tmp_path / "data" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "data" / name).write_text(text)
    status, stdout, stderr = run(*QUIET, cwd=tmp_path)
    assert status == 0, stderr
    ui = tmp_path / "data" / "ui"
    assert not (tmp_path / "data" / ".ui.tmp").exists() and not (ui / "stale.js").exists()
    assert '<option value="Vantorel">' in (ui / "index.html").read_text()
    assert "UI: strategy entry, form fields and toggle installed into ./data/ui" in stdout


# The session, with the UI copy failing as on a full disk (a copied file gets
# part of its bytes, then ENOSPC) or as on a copy that a read-only file system
# keeps (its removal fails with EROFS).
UI_FAULT = textwrap.dedent(
    """
    import errno, os, shutil, sys
    from pathlib import Path
    import session

    fault = sys.argv.pop(1)
    copyfile, rmtree = shutil.copyfile, shutil.rmtree

    def full_disk_copy(source, target, *args, **kwargs):
        with open(target, "wb") as part:
            part.write(Path(source).read_bytes()[:10])
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), str(target))

    def read_only_removal(path, *args, **kwargs):
        if Path(path).name == "ui":
            raise OSError(errno.EROFS, os.strerror(errno.EROFS), str(path))
        return rmtree(path, *args, **kwargs)

    if fault == "full-disk":
        shutil.copyfile = full_disk_copy
    else:
        shutil.rmtree = read_only_removal
    sys.exit(session.main(sys.argv[1:]))
    """
)


@pytest.mark.parametrize(
    "fault, why", [("full-disk", "No space left on device"), ("read-only", "Read-only file system")]
)
def test_a_ui_copy_that_cannot_be_made_ends_the_session_with_one_line_before_play(tmp_path, fault, why):
    if fault == "read-only":
        status, _, stderr = run(*QUIET, cwd=tmp_path)  # the copy that the file system then keeps
        assert status == 0, stderr
    before = statuses(tmp_path / "data")
    status, stdout, stderr = run(fault, *QUIET, cwd=tmp_path, driver=UI_FAULT)
    assert (status, stderr.splitlines()) == (
        2,
        [f"session.py: the session cannot start: cannot copy the sample UI into ./data/ui: {why}"],
    )
    assert "Playing:" not in stdout and statuses(tmp_path / "data") == before
    assert not (tmp_path / "data" / ".ui.tmp").exists()


# The form taken by another reader ---------------------------------------------------------------------------

# The session, with its form emptied right after it is written: as if another
# reader of the folder took it before the run could.
TAKEN_FORM = textwrap.dedent(
    """
    import sys, session
    written = session.write_form
    def write_and_lose(*args):
        path = written(*args)
        path.write_bytes(b"")
        return path
    session.write_form = write_and_lose
    sys.exit(session.main(sys.argv[1:]))
    """
)


def test_a_session_whose_form_was_taken_ends_with_one_line(tmp_path):
    status, stdout, stderr = run(*QUIET, cwd=tmp_path, driver=TAKEN_FORM)
    assert status == 2, stderr
    assert stderr.splitlines() == [
        "session.py: the session cannot start: the strategy form ./data/Zephalon_Roulette/form_data.txt was "
        "emptied by another reader before the run read it, and the run waited for a form that never comes"
    ]
    assert "Playing:" in stdout and "  spin" not in stdout and statuses(tmp_path / "data") == []


def test_the_virtual_clock_ends_a_poll_but_not_the_tables_waits():
    clock = VirtualClock(start=0, patience=60)
    # The table reads the clock before each of its waits, however long; a
    # player's fixed pauses come between such readings.
    for _ in range(100):
        clock.time()
        clock.sleep(3600)
        for _ in range(40):
            clock.sleep(0.05)
    # A poll: one short sleep after another, and nobody reads the clock.
    clock.time()
    sleeps = 0
    with pytest.raises(StalledWait, match="no reading of it"):
        while sleeps < 10_000:
            clock.sleep(0.1)
            sleeps += 1
    assert 600 <= sleeps <= 602
    # The next reading starts afresh.
    clock.time()
    clock.sleep(0.1)
    clock.sleep(0.1)


# The outbox and the disk ------------------------------------------------------------------------------------


def outbox_is_a_file(outbox):
    outbox.write_text("not a folder")
    return session_env()


def outbox_is_read_only(outbox):
    """The outbox refuses every new file, as its bits 0o555 would for a user they bind (not root, as CI runs)."""
    outbox.mkdir()
    site = outbox.parent.parent.parent / "site"
    site.mkdir()
    (site / "sitecustomize.py").write_text(read_only.SITE)
    env = session_env(VANTOREL_READ_ONLY=str(outbox))
    env["PYTHONPATH"] = os.pathsep.join([str(site), str(TESTS_DIR), env["PYTHONPATH"]])
    return env


@pytest.mark.parametrize(
    "spoil,why",
    [(outbox_is_a_file, "Not a directory"), (outbox_is_read_only, "Permission denied")],
    ids=["file", "read-only"],
)
def test_an_outbox_that_cannot_be_written_is_said_in_one_line_and_the_report_is_printed(tmp_path, spoil, why):
    outbox = tmp_path / "data" / "Zephalon_Roulette" / "outbox"
    outbox.parent.mkdir(parents=True)
    env = spoil(outbox)
    before = contents(outbox) if outbox.is_dir() else outbox.read_bytes()
    status, stdout, stderr = run(*QUIET, cwd=tmp_path, env=env)
    assert status == 0, stderr
    assert stderr.splitlines() == [f"Mail: the summary could not be kept in the outbox {outbox} ({why})"]
    report = report_lines(stdout)
    assert report["E-mail"] == f"E-mail:   could not be kept in the outbox ./data/Zephalon_Roulette/outbox ({why})"
    assert "Run record" in report and report["Database"].startswith("Database: ./data/Zephalon_Roulette/")
    assert (contents(outbox) if outbox.is_dir() else outbox.read_bytes()) == before
    assert statuses(tmp_path / "data") == ["finished"]


# The disk fills once the session plays: the database refuses the run, and
# every file the host writes under the data folder gets half its bytes onto
# the disk before the write fails, as on a full disk.
FULL_DISK = textwrap.dedent(
    """
    import errno, os, sqlite3
    import data_folder, kestrava_storage
    from vantorel_odds.rim import files

    def full_disk_write(descriptor, data):
        os.write(descriptor, bytes(data[: len(data) // 2]))
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    whole = data_folder.write_whole

    def write_whole(path, data):
        if path.name == "form_data.txt":  # written before the disk is full
            return whole(path, data)
        files._write_all = full_disk_write
        return whole(path, data)

    def save_run(*args, **kwargs):
        raise sqlite3.OperationalError("database or disk is full")

    data_folder.write_whole = write_whole
    kestrava_storage.RunStore.save_run = save_run
    """
)


def test_on_a_full_disk_nothing_half_written_is_left_nothing_goes_elsewhere_and_the_report_is_printed(tmp_path):
    (tmp_path / "site").mkdir()
    (tmp_path / "site" / "sitecustomize.py").write_text(FULL_DISK)
    system_temporary = tmp_path / "system-temporary"
    system_temporary.mkdir()
    env = session_env(TMPDIR=str(system_temporary), TEMP=str(system_temporary), TMP=str(system_temporary))
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path / "site"), env["PYTHONPATH"]])
    status, stdout, stderr = run(*QUIET, cwd=tmp_path, env=env)
    assert status == 0, stderr
    folder = tmp_path / "data" / "Zephalon_Roulette"
    assert stderr.splitlines() == [
        "Storage: the run record could not be stored (database or disk is full), nor kept in "
        f"{folder / 'unsaved-runs'} (No space left on device)",
        f"Mail: the summary could not be kept in the outbox {folder / 'outbox'} (No space left on device)",
    ]
    report = report_lines(stdout)
    assert report["Database"] == (
        "Database: the record could not be stored there, nor kept in a file (see the warning above)"
    )
    assert report["E-mail"] == (
        "E-mail:   could not be kept in the outbox ./data/Zephalon_Roulette/outbox (No space left on device)"
    )
    assert "Run record" in report and "  result" in stdout
    assert contents(folder / "unsaved-runs") == {} and contents(folder / "outbox") == {}
    assert contents(system_temporary) == {}


@pytest.mark.skipif(sys.platform == "win32", reason="Windows shows the chart in a window, not as an image")
def test_on_a_full_disk_the_chart_is_not_left_half_written_and_the_report_says_so(tmp_path):
    pytest.importorskip("matplotlib")
    (tmp_path / "site").mkdir()
    (tmp_path / "site" / "sitecustomize.py").write_text(FULL_DISK)
    env = session_env()
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path / "site"), env["PYTHONPATH"]])
    with_chart = [argument for argument in QUIET if argument != "--no-live-stats"]
    status, stdout, stderr = run(*with_chart, cwd=tmp_path, env=env)
    assert status == 0, stderr
    charts = tmp_path / "data" / "charts"
    (chart_line,) = [line for line in stderr.splitlines() if line.startswith("Live Stats:")]
    assert chart_line.startswith("Live Stats: no chart written to ./data/charts/Vantorel-")
    assert chart_line.endswith(" (No space left on device).")
    assert report_lines(stdout)["Chart"] == "Chart:    not written (No space left on device)"
    assert not charts.exists() or contents(charts) == {}


@NOT_ON_WINDOWS
def test_a_session_stopped_on_a_full_disk_says_its_book_could_not_be_kept(tmp_path):
    (tmp_path / "site").mkdir()
    (tmp_path / "site" / "sitecustomize.py").write_text(FULL_DISK)
    env = session_env()
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path / "site"), env["PYTHONPATH"]])
    completed = run_with_signals([["spin", 1, "SIGINT"]], *QUIET, "--seed", "3", cwd=tmp_path, env=env)
    assert completed.returncode == 130, completed.stderr
    assert "Traceback" not in completed.stderr
    last = completed.stdout.splitlines()[-1]
    assert last.startswith("Interrupted at spin 1: ")
    assert last.endswith("; the table's book could not be stored, nor kept in a file (see the warning above).")
    assert contents(tmp_path / "data" / "Zephalon_Roulette" / "unsaved-runs") == {}


# The first session on a folder, on a full disk ---------------------------------------------------------------


def schema_cut_by_a_full_disk(path, monkeypatch):
    """The database's creation, with room for its first table only (SQLite's own "disk is full")."""
    import kestrava_storage

    connect = sqlite3.connect

    def connect_with_two_pages(*args, **kwargs):
        connection = connect(*args, **kwargs)
        connection.execute("PRAGMA max_page_count = 2")
        return connection

    monkeypatch.setattr(kestrava_storage.sqlite3, "connect", connect_with_two_pages)
    with pytest.raises(kestrava_storage.StorageError, match="database or disk is full"):
        kestrava_storage.RunStore(path).check()
    monkeypatch.undo()


def schema_half_made_by_an_earlier_host(path, monkeypatch):
    """What a host that created its tables one by one left when the disk filled after the first."""
    from kestrava_storage import CREATE_TABLES

    with sqlite3.connect(path) as connection:
        connection.execute(CREATE_TABLES.split(";")[0])
    connection.close()


@pytest.mark.parametrize("cut", [schema_cut_by_a_full_disk, schema_half_made_by_an_earlier_host])
def test_a_database_whose_creation_the_disk_cut_short_is_made_whole_by_the_next_session(tmp_path, monkeypatch, cut):
    path = database(tmp_path / "data")
    path.parent.mkdir(parents=True)
    cut(path, monkeypatch)
    status, stdout, stderr = run(*QUIET, cwd=tmp_path)
    assert (status, stderr) == (0, ""), stderr
    assert statuses(tmp_path / "data") == ["finished"]
    with sqlite3.connect(path) as connection:
        assert connection.execute("PRAGMA user_version").fetchone() == (2,)
        assert connection.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    connection.close()
