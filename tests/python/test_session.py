"""The main job, host/session.py, as a player runs it: repeatable with a seed,
every bad option refused before anything is written, honest progress rows,
Ctrl-C, and no played run lost to a fault of the host's database or mail."""

import array
import importlib.util
import locale
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
from decimal import Decimal

import pytest
from conftest import HOST_DIR, ROOT, module_search_path
from kestrava_storage import DATABASE_NAME

SESSION = str(HOST_DIR / "session.py")
# A short session that needs no base-unit search.
QUICK = ["--base-unit", "1", "--balance", "300", "--goal", "20", "--max-loss", "150"]


def session_env(**extra):
    env = dict(os.environ, PYTHONPATH=module_search_path(), PYTHONDONTWRITEBYTECODE="1", DISPLAY="", WAYLAND_DISPLAY="")
    for name in [name for name in env if name.startswith("KESTRAVA_SMTP_")]:
        del env[name]
    env.update(extra)
    return env


def run_session(*args, cwd, env=None, timeout=120):
    return subprocess.run(
        [sys.executable, SESSION, *args],
        capture_output=True,
        text=True,
        cwd=cwd,
        env=env or session_env(),
        timeout=timeout,
    )


def database(folder):
    return folder / "Zephalon_Roulette" / DATABASE_NAME


def stored_runs(folder):
    with sqlite3.connect(database(folder)) as connection:
        return connection.execute("SELECT result, status, balance FROM runs ORDER BY id").fetchall()


def without_places_and_times(text, *folders):
    for folder in folders:
        text = text.replace(str(folder), "<data>").replace(f"./{folder.name}", "<data>")
    text = re.sub(r"\d\d/\d\d/\d{4}", "<date>", text)
    text = re.sub(r"Vantorel-[\d-]+\.png", "<chart>", text)
    text = re.sub(r"outbox/[^\s]+\.eml", "outbox/<mail>", text)
    return re.sub(r"\(\d+\.\d s of real time\)", "(<seconds>)", text)


def test_a_seed_repeats_the_whole_session_and_a_relative_folder_is_the_callers(tmp_path):
    small = ["--seed", "11", "--balance", "200", "--goal", "20", "--max-loss", "100", "--no-live-stats"]
    first = run_session(*small, "--data-dir", "first", cwd=tmp_path)
    second = run_session(*small, "--data-dir", "second", cwd=tmp_path)
    assert first.returncode == 0 == second.returncode, first.stderr + second.stderr
    assert (tmp_path / "first" / "Zephalon_Roulette" / DATABASE_NAME).exists()
    assert (tmp_path / "second" / "ui" / "index.html").exists()
    assert "success chance" in first.stdout and "Seed: 11 (given" in first.stdout
    assert without_places_and_times(first.stdout, tmp_path / "first") == without_places_and_times(
        second.stdout, tmp_path / "second"
    )
    # Without a seed the session draws one and says how to play it again.
    drawn = run_session(*QUICK, "--no-live-stats", "--data-dir", "third", cwd=tmp_path)
    assert drawn.returncode == 0, drawn.stderr
    seed = re.search(r"Seed: (\d+) \(drawn at random; --seed \1 plays this session again\)", drawn.stdout)
    assert seed


def progress_rows(stdout):
    pattern = (
        r"  spin +(\d+)  number +(\d+)  staked +([\d.]+) EUR  paid +([\d.]+) EUR  "
        r"balance +([\d.]+) EUR"
    )
    return [(int(s), int(n), Decimal(st), Decimal(p), Decimal(b)) for s, n, st, p, b in re.findall(pattern, stdout)]


def test_progress_rows_show_what_each_spin_staked_and_paid(tmp_path):
    completed = run_session(*QUICK, "--seed", "5", "--data-dir", "data", cwd=tmp_path)
    assert completed.returncode == 0, completed.stderr
    rows = progress_rows(completed.stdout)
    assert rows and any(staked for _, _, staked, _, _ in rows)
    # Every spin with a stake has its row, so the balance moves only by what the rows show.
    balance = Decimal(300)
    for spin, number, staked, paid, after in rows:
        assert after == balance - staked + paid, (spin, staked, paid, after)
        balance = after
    played = re.search(r"Played (\d+) spins, (\d+) with a stake on the layout", completed.stdout)
    assert int(played.group(2)) == sum(1 for row in rows if row[2])
    assert f"balance {balance:.2f} EUR after {played.group(1)} spins (agrees" in completed.stdout
    # A message of its own never shares a line with a row.
    for line in completed.stdout.splitlines():
        assert line.count("spin ") <= 1 and not ("staked" in line and "Live Stats" in line), line
    # Every amount of the record has two decimals and the currency.
    for name in ("base_unit", "initial_balance", "goal", "balance"):
        assert re.search(rf"^  {name} +\d+\.\d\d EUR$", completed.stdout, re.MULTILINE), name
    # Where the session can draw its chart, the chart's path is spelled as its
    # other paths are, in both lines that name it.
    if importlib.util.find_spec("matplotlib") is not None:
        written = re.search(r"Live Stats: no display; chart written to (\S+)", completed.stdout)
        assert written and written.group(1).startswith("./data/charts/"), completed.stdout
        assert f"Chart:    {written.group(1)}" in completed.stdout


def test_without_live_stats_nothing_is_said_about_a_window_or_a_chart(tmp_path):
    completed = run_session(*QUICK, "--no-live-stats", "--data-dir", "data", cwd=tmp_path)
    assert completed.returncode == 0, completed.stderr
    # Paths are the caller's own words (a checkout may live in a folder called "windows").
    said = (completed.stdout + completed.stderr).replace(sys.executable, "<python>")
    said = said.replace(str(ROOT), "<checkout>").replace(str(tmp_path), "<cwd>")
    for word in ("window", "Window", "Live Stats", "Chart", "chart"):
        assert word not in said


BAD_OPTIONS = [
    (["--goal", "abc"], "argument --goal: 'abc' is not an amount"),
    (["--goal", "inf"], "argument --goal: 'inf' is not a finite amount"),
    (["--goal", "nan"], "argument --goal: 'nan' is not a finite amount"),
    (["--goal", "0"], "argument --goal: '0': the amount must be more than 0"),
    (["--balance", "-5"], "argument --balance: '-5': the amount must be more than 0"),
    (["--balance", "nan"], "argument --balance: 'nan' is not a finite amount"),
    (["--balance", "inf"], "argument --balance: 'inf' is not a finite amount"),
    (["--balance", "10.005"], "argument --balance: '10.005' has more than two decimals"),
    (["--balance", "1e13"], "argument --balance: '1e13' is more than the largest amount"),
    (["--max-loss", "-1"], "argument --max-loss: '-1': the amount must be more than 0"),
    (["--max-loss", "2000"], "argument --max-loss: the loss limit 2000.00 EUR is more than the balance 1000.00 EUR"),
    (["--splits", "(1,2"], "argument --splits: split text '(1,2' is not a list of pairs"),
    (["--splits", "(1,3)"], "argument --splits: (1, 3) in '(1,3)' is no split of the layout"),
    (["--splits", "1,2"], "argument --splits: 1 in '1,2' is not a pair of numbers"),
    (["--wait", "abc"], "argument --wait: 'abc' is not a whole number of spins"),
    (["--wait", "2.5"], "argument --wait: '2.5' is not a whole number of spins"),
    (["--wait", "-1"], "argument --wait: '-1': the wait count must be 0 or more"),
    (["--wait", "501"], "argument --wait: '501': the table shows only its last 500 results"),
    (["--wait", "12"], "argument --wait: 12 misses in a row of these 13 splits come about once in 2,984,947 spins"),
    (
        [
            "--splits",
            ",".join(f"({n},{n + 1})" for n in range(1, 37, 3)) + ",(0,1),(2,3),(5,6),(8,9),(11,12),(14,15),"
            "(17,18),(20,21),(23,24),(26,27),(29,30),(32,33),(35,36)",
            "--wait",
            "1",
        ],
        "argument --wait: 1 misses in a row of these 25 splits never come: the splits cover every number",
    ),
    (["--base-unit", "0"], "argument --base-unit: '0': the amount must be more than 0"),
    (
        ["--base-unit", "250"],
        "argument --base-unit: the base unit 250.00 EUR is above the table's split limit 200.00 EUR",
    ),
    (
        ["--base-unit", "50"],
        "argument --base-unit: the first stake, 13 splits x 50.00 EUR = 650.00 EUR, is more "
        "than the loss limit 500.00 EUR",
    ),
    (["--base-unit", "0.05"], "argument --base-unit: a base unit of 0.05 EUR cannot be made from the table's chips"),
    (["--split-limit", "0"], "argument --split-limit: '0': the amount must be more than 0"),
    (
        ["--split-limit", "0.05"],
        "argument --split-limit: 0.05 EUR is less than the smallest chip, 0.10 EUR: no run could place a bet",
    ),
    (["--round-seconds", "-1"], "argument --round-seconds: '-1': the length must be more than 0 seconds"),
    (["--round-seconds", "nan"], "argument --round-seconds: 'nan' is not a finite number of seconds"),
    (["--light-seconds", "-1"], "argument --light-seconds: '-1': the length must be 0 or more seconds"),
    (["--to", "player\nBcc: x@example.com"], "argument --to: 'player\\nBcc: x@example.com' is not an e-mail address"),
    (["--seed", "abc"], "argument --seed: invalid int value: 'abc'"),
    (["--currency", "XYZ"], "argument --currency: invalid choice: 'XYZ'"),
]


@pytest.mark.parametrize("arguments,error", BAD_OPTIONS, ids=[" ".join(a)[:40] for a, _ in BAD_OPTIONS])
def test_a_bad_option_is_refused_before_anything_is_written(tmp_path, capsys, arguments, error):
    import session_options

    with pytest.raises(SystemExit) as stopped:
        session_options.parse_arguments([*arguments, "--data-dir", str(tmp_path / "data")])
    assert stopped.value.code == 2
    last_line = capsys.readouterr().err.splitlines()[-1]
    assert last_line.startswith("session.py: error: " + error), last_line
    assert list(tmp_path.iterdir()) == []


def test_a_data_folder_that_cannot_be_written_is_refused(tmp_path):
    (tmp_path / "file").write_text("")
    completed = run_session("--data-dir", "file/data", cwd=tmp_path)
    assert completed.returncode == 2 and "Traceback" not in completed.stderr
    assert completed.stderr.splitlines()[-1] == (
        f"session.py: error: argument --data-dir: 'file/data': {tmp_path / 'file'} is a file, not a folder"
    )
    if sys.platform.startswith("linux"):
        # Known when the session makes it (root too may not make a folder in /proc).
        completed = run_session("--data-dir", "/proc/session-data", cwd=tmp_path)
        assert (completed.returncode, completed.stdout) == (2, "")
        (line,) = completed.stderr.splitlines()
        assert line.startswith("session.py: the session cannot start: cannot make the data folder /proc/session-data: ")


LONG_NAME = "n" * 300
# Settings of the environment and data folders that the session cannot play
# with: (environment, arguments, its one line on stderr).
BAD_SETTINGS = [
    (
        {"VANTOREL_SENDER_ADDRESS": "desk@casino.example\r\nBcc: all@example.com"},
        [],
        "session.py: the session cannot start: VANTOREL_SENDER_ADDRESS must be one e-mail address on one line, "
        "not 'desk@casino.example\\r\\nBcc: all@example.com'",
    ),
    (
        {"VANTOREL_SENDER_ADDRESS": "desk@casino.example\u2028x"},
        [],
        "session.py: the session cannot start: VANTOREL_SENDER_ADDRESS must be one e-mail address on one line, "
        "not 'desk@casino.example\\u2028x'",
    ),
    (
        {"VANTOREL_SENDER_ADDRESS": "desk"},
        [],
        "session.py: the session cannot start: VANTOREL_SENDER_ADDRESS must be one e-mail address on one line, "
        "not 'desk'",
    ),
    *(
        (
            {"KESTRAVA_SMTP_HOST": "127.0.0.1", "KESTRAVA_SMTP_PORT": port},
            [],
            f"session.py: the session cannot start: KESTRAVA_SMTP_PORT must be a port number from 1 to 65535, "
            f"not {port!r}",
        )
        for port in ["\u00b2", "\u0662\u0665", "0", "65536", "1" * 5000]
    ),
    (
        {"VANTOREL_GENERATOR": "bogus"},
        [],
        'session.py: the session cannot start: VANTOREL_GENERATOR is "bogus": the widest kernels the core may use '
        'are named "scalar", "sse2", "avx2" or "avx512" (unset or empty: the widest the processor runs)',
    ),
    (
        {"VANTOREL_GENERATOR": "AVX2"},
        [],
        'session.py: the session cannot start: VANTOREL_GENERATOR is "AVX2": the widest kernels the core may use '
        'are named "scalar", "sse2", "avx2" or "avx512" (unset or empty: the widest the processor runs)',
    ),
    (
        {},
        ["--data-dir", f"{LONG_NAME}/data"],
        f"session.py: error: argument --data-dir: {LONG_NAME[:60]!r}... (305 characters): cannot be a folder here "
        "(File name too long)",
    ),
    (
        {},
        ["--data-dir", ""],
        "session.py: error: argument --data-dir: '': an empty text names no folder (write . for the current folder)",
    ),
]


@pytest.mark.parametrize(
    "settings, arguments, line", BAD_SETTINGS, ids=[repr({**s, "args": a})[:50] for s, a, _ in BAD_SETTINGS]
)
def test_a_bad_setting_is_refused_in_one_line_before_anything_is_written(tmp_path, settings, arguments, line):
    work, home = tmp_path / "work", tmp_path / "home"
    work.mkdir()
    home.mkdir()
    env = session_env(HOME=str(home), **settings)
    if sys.platform == "win32":
        if any(LONG_NAME in argument for argument in arguments):
            pytest.skip("Windows: a name too long is found only when the folder is made, in a line of its own")
        # The child's standard error is a pipe in the system's code page: a character it lacks is its escape.
        code_page = locale.getpreferredencoding(False)
        line = line.encode(code_page, "backslashreplace").decode(code_page)
    completed = run_session(*QUICK, "--data-dir", "data", *arguments, cwd=work, env=env)
    assert (completed.returncode, completed.stdout) == (2, ""), completed.stderr
    if line.startswith("session.py: error: "):  # argparse's: its usage, then the line
        assert completed.stderr.splitlines()[-1] == line
    else:
        assert completed.stderr.splitlines() == [line]
    assert "Traceback" not in completed.stderr
    assert list(work.iterdir()) == list(home.iterdir()) == []


def test_the_data_folders_check_writes_nothing_beside_it(tmp_path):
    import session_options

    parent = tmp_path / "parent"
    parent.mkdir()
    os.utime(parent, ns=(0, 0))  # any entry made or removed in it sets its time
    options = session_options.parse_arguments([*QUICK, "--data-dir", str(parent / "data")])
    assert options.data_dir == parent / "data"
    assert parent.stat().st_mtime_ns == 0 and list(parent.iterdir()) == []


@pytest.mark.parametrize("set_by_the_user", [False, True], ids=["in the data folder", "MPLCONFIGDIR"])
def test_the_chart_librarys_cache_is_kept_in_the_data_folder_unless_one_is_set(tmp_path, set_by_the_user):
    pytest.importorskip("matplotlib")
    work, home, mine = tmp_path / "work", tmp_path / "home", tmp_path / "mine"
    for folder in (work, home, mine):
        folder.mkdir()
    env = session_env(HOME=str(home))
    for name in ("MPLCONFIGDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    if set_by_the_user:
        env["MPLCONFIGDIR"] = str(mine)
    completed = run_session(*QUICK, "--data-dir", "data", cwd=work, env=env)
    assert completed.returncode == 0, completed.stderr
    assert list(home.iterdir()) == [] and [path.name for path in work.iterdir()] == ["data"]
    kept_in = mine if set_by_the_user else work / "data" / ".matplotlib"
    assert list(kept_in.glob("fontlist-*.json"))
    assert (work / "data" / ".matplotlib").exists() is not set_by_the_user


@pytest.mark.parametrize(
    "spoil,error",
    [
        (lambda path: path.write_bytes(b"not a database" * 100), "file is not a database"),
        (
            lambda path: (
                sqlite3.connect(path).executescript("PRAGMA user_version = 9; CREATE TABLE runs (id);").close()
            ),
            "has schema version 9, written by a newer host",
        ),
        (
            lambda path: sqlite3.connect(path).executescript("CREATE TABLE scores (player, points);").close(),
            "has another schema: tables scores and no table 'runs'",
        ),
    ],
    ids=["corrupt", "newer-schema", "other-schema"],
)
def test_a_database_that_cannot_be_used_stops_the_session_before_it_plays(tmp_path, spoil, error):
    path = database(tmp_path / "data")
    path.parent.mkdir(parents=True)
    spoil(path)
    completed = run_session(*QUICK, "--data-dir", "data", cwd=tmp_path)
    assert completed.returncode == 2 and "Traceback" not in completed.stderr
    assert "session.py: the session cannot start: " in completed.stderr and error in completed.stderr
    assert (
        "Playing" not in completed.stdout and not (tmp_path / "data" / "Zephalon_Roulette" / "form_data.txt").exists()
    )


def test_a_bad_mail_setting_stops_the_session_before_it_plays(tmp_path):
    env = session_env(KESTRAVA_SMTP_HOST="127.0.0.1", KESTRAVA_SMTP_PORT="abc")
    completed = run_session(*QUICK, "--data-dir", "data", cwd=tmp_path, env=env)
    assert completed.returncode == 2 and "Traceback" not in completed.stderr
    assert completed.stderr.splitlines()[-1] == (
        "session.py: the session cannot start: KESTRAVA_SMTP_PORT must be a port number from 1 to 65535, not 'abc'"
    )


def closed_port():
    import socket

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_mail_the_server_refuses_is_kept_in_the_outbox_with_one_warning(tmp_path):
    env = session_env(KESTRAVA_SMTP_HOST="127.0.0.1", KESTRAVA_SMTP_PORT=str(closed_port()))
    completed = run_session(*QUICK, "--no-live-stats", "--data-dir", "data", cwd=tmp_path, env=env)
    assert completed.returncode == 0, completed.stderr
    (warning,) = [line for line in completed.stderr.splitlines() if line]
    assert warning.startswith("Mail: 127.0.0.1:") and "ConnectionRefusedError" in warning
    (kept,) = (tmp_path / "data" / "Zephalon_Roulette" / "outbox").glob("*.eml")
    assert f"kept in the outbox: {kept}" in warning
    assert f"kept in the outbox: ./{kept.relative_to(tmp_path).as_posix()}" in completed.stdout
    assert stored_runs(tmp_path / "data")[0][1] == "finished"


# --- stop signals ---------------------------------------------------------------

NOT_ON_WINDOWS = pytest.mark.skipif(
    sys.platform == "win32", reason="Windows delivers Ctrl-C to a console group, not as a signal to one process"
)
# A seeded session of 9637 spins, each with a stake: its rows fill a pipe many times over.
LONG = [
    *("--seed", "1", "--base-unit", "1", "--balance", "10000", "--goal", "10000", "--max-loss", "5000"),
    *("--wait", "0", "--no-live-stats", "--data-dir", "data"),
]
ROW = r"  spin +(\d+)  number +\d+  staked +[\d.]+ EUR  paid +[\d.]+ EUR  balance +[\d.]+ EUR"


def stop_signals_as_a_terminal_sends_them():
    """A shell's background job starts with Ctrl-C ignored, nohup with SIGHUP
    ignored, and the session keeps a signal so: the session gets each of them
    as a terminal or a service manager sends it, however the tests were started."""
    for name in ("SIGINT", "SIGTERM", "SIGHUP"):
        signal.signal(getattr(signal, name), signal.SIG_DFL)


def summary_of_a_stop(by, balance="10000.00"):
    return (
        rf"Interrupted{re.escape(by)} at spin (\d+): balance ([\d.]+) EUR \(started with {re.escape(balance)} EUR\), "
        r"(\d+) spins with a stake(, [\d.]+ EUR on the layout)?; the table's book is stored as "
        r"interrupted run 1 in \./data/Zephalon_Roulette/kestrava_runs\.sqlite3\."
    )


def sleeps_writing_to_a_full_pipe(process):
    """Whether the session sleeps in a write to its stdout, which it does only when the pipe has no room.

    The kernel's wait channel says so where it names its functions; where it
    does not, a session past its set-up (half a pipe of rows out, where the
    set-up prints less than a page) sleeps in nothing but such a write."""
    import fcntl
    import termios

    with open(f"/proc/{process.pid}/wchan") as wchan:
        waits_in = wchan.read().strip()
    if waits_in not in ("", "0"):
        return "pipe_write" in waits_in
    with open(f"/proc/{process.pid}/stat") as stat:
        state = stat.read().rsplit(")", 1)[1].split()[0]
    unread = array.array("i", [0])
    fcntl.ioctl(process.stdout.fileno(), termios.FIONREAD, unread)
    return state == "S" and unread[0] > fcntl.fcntl(process.stdout.fileno(), fcntl.F_GETPIPE_SZ) // 2


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the session's wait channel in Linux's /proc")
@pytest.mark.parametrize("name, by", [("SIGINT", ""), ("SIGTERM", " by SIGTERM"), ("SIGHUP", " by SIGHUP")])
def test_ctrl_c_sigterm_and_sighup_in_the_middle_of_a_row_keep_it_whole_store_the_book_and_exit_128_plus_n(
    tmp_path, name, by
):
    signum = getattr(signal, name)
    process = subprocess.Popen(
        [sys.executable, SESSION, *LONG],
        cwd=tmp_path,
        env=session_env(),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=stop_signals_as_a_terminal_sends_them,
    )
    try:
        # Nothing is read until the session sleeps in a write to its full
        # stdout: the signal then comes in the middle of writing a row.
        deadline = time.monotonic() + 120
        while not sleeps_writing_to_a_full_pipe(process):
            assert process.poll() is None, process.stderr.read()
            assert time.monotonic() < deadline, "the session never filled its stdout"
            time.sleep(0.01)
        process.send_signal(signum)
        stdout, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
    assert process.returncode == 128 + signum, stderr
    assert "Traceback" not in stderr
    lines = stdout.splitlines()
    summary = re.fullmatch(summary_of_a_stop(by), lines[-1])
    assert summary, lines[-1]
    # Every row is whole and none is missing, the one the signal came in
    # included, and the session stopped right after it.
    rows = lines[lines.index(next(line for line in lines if line.startswith("Playing: "))) + 1 : -1]
    spins = [int(re.fullmatch(ROW, row).group(1)) if re.fullmatch(ROW, row) else row for row in rows]
    assert spins == list(range(1, int(summary.group(1)) + 1))
    assert summary.group(3) == summary.group(1)
    ((result, status, balance),) = stored_runs(tmp_path / "data")
    assert (result, status) == ("Interrupted", "interrupted")
    assert Decimal(repr(balance)) == Decimal(summary.group(2))


# Runs the session as its own program (runpy, as __main__) with signals raised
# at set points of it: each trigger [event, detail, signal name] raises the
# signal in the session's own process when the event comes, so that the signal
# lands exactly there, whatever the machine's load. Events: "import" (detail:
# the module's name), "print" (the start of a line the session prints),
# "spin" (the spin's number, once its row is out), "store" (the storing of an
# interrupted run) and "exit" (the session's main has returned). A trigger
# [event, detail, signal name, "weakref"] raises it inside a weak reference's
# callback, as a garbage collection runs one: where Python drops exceptions.
LAUNCHER = """
import builtins, json, runpy, signal, sys, weakref

triggers, session, sys.argv = json.loads(sys.argv[1]), sys.argv[2], sys.argv[2:]


class Dropped:
    pass


def fire(event, matches):
    for when, detail, name, *inside in triggers:
        if when == event and matches(detail):
            if inside == ["weakref"]:
                dropped = Dropped()
                reference = weakref.ref(dropped, lambda _: signal.raise_signal(getattr(signal, name)))
                del dropped  # the callback runs now, while the reference lives
            else:
                signal.raise_signal(getattr(signal, name))


class OnImport:
    def find_spec(self, name, path=None, target=None):
        fire("import", lambda detail: detail == name)


sys.meta_path.insert(0, OnImport())
print_line = builtins.print


def printed(*args, **kwargs):
    print_line(*args, **kwargs)
    fire("print", lambda detail: bool(args) and str(args[0]).startswith(detail))


builtins.print = printed
if any(trigger[0] in ("spin", "store") for trigger in triggers):
    import Kestrava, session_progress

    show_spin, store = session_progress.SpinProgress.__call__, Kestrava.save_interrupted_session

    def shown(progress, table, record):
        show_spin(progress, table, record)
        fire("spin", lambda detail: detail == progress.spins)

    def stored(*args):
        fire("store", lambda detail: True)
        return store(*args)

    session_progress.SpinProgress.__call__, Kestrava.save_interrupted_session = shown, stored
try:
    runpy.run_path(session, run_name="__main__")
except SystemExit:
    fire("exit", lambda detail: True)
    raise
"""


def run_with_signals(triggers, *args, cwd, env=None):
    import json

    return subprocess.run(
        [sys.executable, "-c", LAUNCHER, json.dumps(triggers), SESSION, *args],
        capture_output=True,
        text=True,
        cwd=cwd,
        env=env or session_env(),
        timeout=120,
        preexec_fn=None if sys.platform == "win32" else stop_signals_as_a_terminal_sends_them,
    )


@NOT_ON_WINDOWS
@pytest.mark.parametrize(
    "module, name, inside",
    [
        ("argparse", "SIGINT", None),
        ("secrets", "SIGTERM", None),
        ("decimal", "SIGHUP", None),
        ("rich", "SIGINT", None),
        ("vantorel_odds", "SIGTERM", None),
        ("Kestrava", "SIGHUP", None),
        ("Vantorel", "SIGTERM", None),
        ("matplotlib", "SIGHUP", None),
        ("Kestrava", "SIGTERM", "weakref"),
        ("Vantorel", "SIGHUP", "weakref"),
    ],
    ids=[
        "first steps, Ctrl-C",
        "first steps, SIGTERM",
        "first steps, SIGHUP",
        "loading the progress bar",
        "loading the odds",
        "loading the host",
        "set-up, loading the strategy",
        "set-up, loading the chart library",
        "loading the host, where Python drops exceptions",
        "set-up, where Python drops exceptions",
    ],
)
def test_a_stop_before_the_first_spin_ends_with_one_line_and_the_signals_status(tmp_path, module, name, inside):
    trigger = ["import", module, name] + ([inside] if inside else [])
    # With the chart, so that what its end needs loads (or would load) as the run's set-up does.
    completed = run_with_signals([trigger], *QUICK, "--data-dir", "data", cwd=tmp_path)
    signum = getattr(signal, name)
    assert completed.returncode == 128 + signum, completed.stderr
    assert completed.stderr == ""
    by = "" if name == "SIGINT" else f" by {name}"
    assert completed.stdout.splitlines()[-1] == f"Interrupted{by} before the first spin: nothing was played or stored."
    assert not database(tmp_path / "data").exists() or stored_runs(tmp_path / "data") == []


@NOT_ON_WINDOWS
@pytest.mark.parametrize(
    "when, name",
    [(["print", "Played "], "SIGINT"), (["exit", None], "SIGINT"), (["exit", None], "SIGTERM")],
    ids=["after the run is stored", "after the last line", "SIGTERM after the last line"],
)
def test_a_signal_after_the_run_is_stored_changes_nothing(tmp_path, when, name):
    signalled = run_with_signals([[*when, name]], *QUICK, "--seed", "3", "--data-dir", "signalled", cwd=tmp_path)
    plain = run_session(*QUICK, "--seed", "3", "--data-dir", "plain", cwd=tmp_path)
    assert signalled.returncode == 0 == plain.returncode, signalled.stderr
    assert signalled.stderr == plain.stderr == ""
    assert without_places_and_times(signalled.stdout, tmp_path / "signalled") == without_places_and_times(
        plain.stdout, tmp_path / "plain"
    )
    assert [status for _, status, _ in stored_runs(tmp_path / "signalled")] == ["finished"]


@NOT_ON_WINDOWS
@pytest.mark.parametrize("first, second", [("SIGINT", "SIGTERM"), ("SIGTERM", "SIGINT"), ("SIGHUP", "SIGHUP")])
def test_a_second_signal_while_the_book_is_stored_does_not_cut_the_storing_short(tmp_path, first, second):
    completed = run_with_signals([["spin", 5, first], ["store", None, second]], *LONG, cwd=tmp_path)
    assert completed.returncode == 128 + getattr(signal, first), completed.stderr
    assert completed.stderr == ""
    by = "" if first == "SIGINT" else f" by {first}"
    summary = re.fullmatch(summary_of_a_stop(by), completed.stdout.splitlines()[-1])
    assert summary and summary.group(1) == "5", completed.stdout[-300:]
    ((result, status, balance),) = stored_runs(tmp_path / "data")
    assert (result, status) == ("Interrupted", "interrupted")
    assert Decimal(repr(balance)) == Decimal(summary.group(2))


@pytest.mark.skipif(not hasattr(signal, "pthread_sigmask"), reason="no signal masks (Windows)")
@pytest.mark.parametrize("name", ["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_stop_held_while_the_interpreter_starts_comes_once_the_handlers_are_in_place(tmp_path, name):
    signum = getattr(signal, name)

    def held_and_sent():  # as scripts/session.sh starts it, with the signal sent before the interpreter runs
        stop_signals_as_a_terminal_sends_them()
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
        os.kill(os.getpid(), signum)

    completed = subprocess.run(
        [sys.executable, SESSION, *QUICK, "--data-dir", "data"],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=session_env(),
        timeout=120,
        preexec_fn=held_and_sent,
    )
    assert (completed.returncode, completed.stderr) == (128 + signum, "")
    by = "" if name == "SIGINT" else f" by {name}"
    assert completed.stdout.splitlines() == [f"Interrupted{by} before the first spin: nothing was played or stored."]
    assert not (tmp_path / "data").exists()


@NOT_ON_WINDOWS
@pytest.mark.parametrize("name", ["SIGINT", "SIGTERM"])
def test_a_stop_where_python_drops_exceptions_stops_the_run_at_the_next_table_operation(tmp_path, name):
    completed = run_with_signals([["spin", 5, name, "weakref"]], *LONG, cwd=tmp_path)
    assert completed.returncode == 128 + getattr(signal, name), completed.stderr
    assert completed.stderr == ""
    by = "" if name == "SIGINT" else f" by {name}"
    summary = re.fullmatch(summary_of_a_stop(by), completed.stdout.splitlines()[-1])
    assert summary and summary.group(1) == "5", completed.stdout[-300:]
    assert [status for _, status, _ in stored_runs(tmp_path / "data")] == ["interrupted"]


@NOT_ON_WINDOWS
def test_a_stop_where_python_drops_exceptions_at_the_runs_end_stops_the_session_there(tmp_path):
    pytest.importorskip("matplotlib")
    completed = run_with_signals(
        [["print", "Live Stats: no display", "SIGHUP", "weakref"]], *QUICK, "--data-dir", "data", cwd=tmp_path
    )
    assert completed.returncode == 128 + signal.SIGHUP, completed.stderr
    assert completed.stderr == ""
    last = completed.stdout.splitlines()[-1]
    assert re.fullmatch(r"Interrupted by SIGHUP at spin \d+: .*; the run had already stored its record\.", last), last
    assert [status for _, status, _ in stored_runs(tmp_path / "data")] == ["finished"]


# A chart library whose extension module reports the stop signal that comes
# while it starts as its own failure, as extension modules built with pybind11
# do ("initialization failed", the stop as its cause).
STOPPED_WHILE_IT_STARTS = """
import signal

try:
    signal.raise_signal(signal.SIGHUP)
except BaseException as stop:
    raise ImportError("initialization failed") from stop
"""


@NOT_ON_WINDOWS
def test_a_stop_while_the_chart_library_starts_is_a_stop_before_the_run(tmp_path):
    library = tmp_path / "library" / "matplotlib"
    library.mkdir(parents=True)
    (library / "__init__.py").write_text(STOPPED_WHILE_IT_STARTS)
    env = session_env()
    env["PYTHONPATH"] = os.pathsep.join([str(tmp_path / "library"), env["PYTHONPATH"]])
    completed = run_with_signals([], *QUICK, "--data-dir", "data", cwd=tmp_path, env=env)
    assert completed.returncode == 128 + signal.SIGHUP, completed.stderr
    assert completed.stderr == ""
    assert (
        completed.stdout.splitlines()[-1]
        == "Interrupted by SIGHUP before the first spin: nothing was played or stored."
    )
    assert stored_runs(tmp_path / "data") == []


def test_session_data_stays_out_of_git(tmp_path):
    if not (ROOT / ".git").exists() or shutil.which("git") is None:
        pytest.skip("not a git checkout, or no git")
    paths = ["session-data/Zephalon_Roulette/form_data.txt", "host/session-data/charts/a.png"]
    ignored = subprocess.run(["git", "-C", str(ROOT), "check-ignore", *paths], capture_output=True, text=True)
    assert ignored.stdout.split() == paths
