"""A soak of the stand-in host's session: many sessions, each with a fault injected, and the data folder
checked after each.

The faults: a stop signal (SIGINT, SIGTERM, SIGHUP) or SIGKILL at a random moment, a limit on the size of
the files the session may write (RLIMIT_FSIZE), a file where a folder of the data folder should be, and
two to four sessions started at once on one folder. After every session:

- its exit status is one the session documents for what was done to it, and its standard error holds no
  traceback;
- every run it says it stored is in the database, with the result and balance it printed, or in the file
  of `unsaved-runs/` it names; no run that an earlier session stored there is gone;
- the database passes `PRAGMA integrity_check`, and no half-written file or temporary file is left
  (a SIGKILL may leave a temporary file; it is counted, never a target cut in half);
- the next session on the folder, without a fault, starts, plays and stores its run.

Each case is drawn from a generator seeded with the soak's seed and the case's number, so a failure names
the command that plays that case again (`--seed S --case N`): the same options, faults and moments (the
moment a signal lands depends on the machine's load, so a replay comes close to the failing run, not
always onto it).

    python tests/soak/soak.py --cases 1000 [--seed S] [--workers W] [--case N] [--keep]

Faults that are known and reported, but not yet fixed, are listed in KNOWN_FAULTS with the reason; the
soak counts them apart, and fails on them only with --strict.
"""

from __future__ import annotations

import argparse
import email
import email.policy
import json
import os
import random
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass, field
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SESSION = ROOT / "host" / "session.py"
DATA = "data"  # each case's data folder, relative to the case's own folder where its sessions start
FORM_FOLDER = "Zephalon_Roulette"
DATABASE = f"{FORM_FOLDER}/kestrava_runs.sqlite3"
SESSION_TIMEOUT = 120  # seconds: a session that takes longer has hung

STOP_SIGNALS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}
# Where a file stands in place of a folder, relative to the data folder ("" is the data folder itself).
FILE_FOR_FOLDER = ["", FORM_FOLDER, f"{FORM_FOLDER}/outbox", "charts", "ui", f"{FORM_FOLDER}/unsaved-runs"]
# File-size limits in bytes: below, at and above the sizes of the form, a mail, the database, a chart.
FILE_SIZE_LIMITS = [0, 512, 1024, 4096, 8192, 12288, 16384, 24576, 40960, 65536, 131072]

KINDS = {"plain": 1, "signal": 6, "kill": 2, "file-size": 2, "file-for-folder": 2, "concurrent": 2}

# What a line of standard error must never be: a traceback, an exception Python could not raise, a crash.
BAD_STDERR = re.compile(
    r"^(Traceback \(most recent call last\)|Exception ignored|Fatal Python error|"
    r"[A-Za-z_.]*(Error|Exception|Interrupt|Exit)(: .*)?$|Segmentation fault)"
)
TEMPORARY = re.compile(r"(\.tmp$|-journal$|-wal$|^\.session-check-|^\.vantorel-odds-check-)")
INTERRUPTED = re.compile(r"^Interrupted( by (SIGTERM|SIGHUP))? ")


@dataclass
class Session:
    """One session's options and the fault done to it while it ran."""

    options: list[str]
    fault: str = "none"  # none, SIGINT, SIGTERM, SIGHUP, SIGKILL, file-size
    after_line: int | None = None  # the signal comes once this many lines are out ...
    delay: float = 0.0  # ... and this many seconds later (from the start, if after_line is None)
    file_size: int | None = None

    def describe(self) -> str:
        if self.fault in ("none", "file-size"):
            moment = f" {self.file_size} bytes" if self.fault == "file-size" else ""
            return f"{self.fault}{moment}"
        start = f"after line {self.after_line} + " if self.after_line is not None else "at start + "
        return f"{self.fault} {start}{self.delay * 1000:.1f} ms"


@dataclass
class Case:
    seed: int
    index: int
    kind: str
    sessions: list[Session]
    file_for_folder: str | None = None

    def replay(self) -> str:
        return f"{sys.executable} {Path(__file__).resolve()} --seed {self.seed} --case {self.index}"


@dataclass
class Played:
    session: Session
    status: int | None
    stdout: str
    stderr: str
    seconds: float


@dataclass
class Outcome:
    case: Case
    sessions: int = 0
    failures: list[str] = field(default_factory=list)
    known: list[tuple[str, str]] = field(default_factory=list)  # (known fault, what it did here)
    statuses: Counter[str] = field(default_factory=Counter)
    temporaries_after_kill: int = 0
    runs_stored: int = 0
    runs_kept_in_files: int = 0
    runs_lost_said: int = 0  # runs the session said it could keep nowhere (a file-size limit below a record)


# Faults found by the soak, reported and not yet fixed: (name, reason, whether it explains what a
# session of a case did; the session is the fault's own or the case's next one, by the label).
KnownFault = tuple[str, str, Callable[["Case", "Played", str, list[str]], bool]]
KNOWN_FAULTS: list[KnownFault] = []  # none today: a fault found is fixed, or listed here with its reason


def session_options(rng: random.Random) -> list[str]:
    """Options of a short session at the virtual clock: a given base unit (no search) mostly, no chart mostly."""
    options = ["--seed", str(rng.randrange(2**32)), "--goal", rng.choice(["50", "100", "200"])]
    options += ["--wait", rng.choice(["0", "1", "3"])]
    base_unit = rng.choice([None, "1", "5", "5", "5", "25"])
    if base_unit:
        options += ["--base-unit", base_unit]
    if rng.random() < 0.7:
        options.append("--no-live-stats")
    return options


def stop_moment(rng: random.Random, session: Session, fault: str) -> Session:
    session.fault = fault
    if rng.random() < 0.15:
        session.delay = rng.uniform(0, 0.06)  # while the interpreter starts and the session loads
    elif rng.random() < 0.5:
        session.delay = rng.uniform(0, 1.0)
    else:
        session.after_line = rng.randrange(0, 40)
        session.delay = rng.uniform(0, 0.01)
    return session


def make_case(seed: int, index: int) -> Case:
    rng = random.Random(f"{seed}:{index}")
    kind = rng.choices(list(KINDS), weights=list(KINDS.values()))[0]
    session = Session(session_options(rng))
    if kind == "signal":
        return Case(seed, index, kind, [stop_moment(rng, session, rng.choice(list(STOP_SIGNALS)))])
    if kind == "kill":
        return Case(seed, index, kind, [stop_moment(rng, session, "SIGKILL")])
    if kind == "file-size":
        session.fault, session.file_size = "file-size", rng.choice(FILE_SIZE_LIMITS)
        return Case(seed, index, kind, [session])
    if kind == "file-for-folder":
        where = rng.choice(FILE_FOR_FOLDER)
        if where == "charts" and "--no-live-stats" in session.options:
            session.options.remove("--no-live-stats")
        return Case(seed, index, kind, [session], file_for_folder=where)
    if kind == "concurrent":
        sessions = [Session(session_options(rng)) for _ in range(rng.randint(2, 4))]
        if rng.random() < 0.5:
            stop_moment(rng, rng.choice(sessions), rng.choice([*STOP_SIGNALS, "SIGKILL"]))
        return Case(seed, index, kind, sessions)
    return Case(seed, index, kind, [session])


# Playing -------------------------------------------------------------------------------------------------


class Lines:
    """The lines a stream gives, read on a thread; `wait_for(n)` returns once n are read or the stream ends."""

    def __init__(self, stream) -> None:
        self.lines: list[str] = []
        self.ended = False
        self.condition = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream) -> None:
        for line in iter(stream.readline, b""):
            with self.condition:
                self.lines.append(line.decode("utf-8", "replace"))
                self.condition.notify_all()
        stream.close()
        with self.condition:
            self.ended = True
            self.condition.notify_all()

    def wait_for(self, count: int, timeout: float) -> None:
        with self.condition:
            self.condition.wait_for(lambda: self.ended or len(self.lines) >= count, timeout)

    def text(self) -> str:
        self.thread.join(SESSION_TIMEOUT)
        return "".join(self.lines)


def start(session: Session, folder: Path) -> tuple[subprocess.Popen[bytes], Lines, Lines, float]:
    limit = session.file_size

    def before_exec() -> None:  # in the child: binds the session alone
        # As scripts/session.sh starts it: the stop signals held while the interpreter starts, until the
        # session's handlers take them.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    env = dict(os.environ, COLUMNS="160")
    env.pop("DISPLAY", None)  # a chart goes to a file, as in a log
    process = subprocess.Popen(
        [sys.executable, str(SESSION), *session.options, "--data-dir", DATA],
        cwd=folder,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,  # pipes, not files: a file-size limit does not bind them
        preexec_fn=before_exec,
        start_new_session=True,  # the soak's own Ctrl-C is not the sessions'
    )
    return process, Lines(process.stdout), Lines(process.stderr), time.monotonic()


def stop_and_finish(
    session: Session, process: subprocess.Popen[bytes], stdout: Lines, stderr: Lines, began: float
) -> Played:
    if session.fault.startswith("SIG"):
        if session.after_line is not None:
            stdout.wait_for(session.after_line, SESSION_TIMEOUT)
            moment = time.monotonic() + session.delay
        else:
            moment = began + session.delay
        time.sleep(max(0.0, moment - time.monotonic()))
        if process.poll() is None:
            try:
                os.kill(process.pid, getattr(signal, session.fault))
            except ProcessLookupError:
                pass
    try:
        status: int | None = process.wait(SESSION_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    return Played(session, status, stdout.text(), stderr.text(), time.monotonic() - began)


def play(session: Session, folder: Path) -> Played:
    return stop_and_finish(session, *start(session, folder))


def play_at_once(sessions: list[Session], folder: Path) -> list[Played]:
    started = [start(session, folder) for session in sessions]
    finished: list[Played | None] = [None] * len(sessions)

    def finish(i: int) -> None:
        finished[i] = stop_and_finish(sessions[i], *started[i])

    threads = [threading.Thread(target=finish, args=(i,)) for i in range(len(sessions))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return [played for played in finished if played is not None]


# Checking ------------------------------------------------------------------------------------------------


@dataclass
class Claim:
    """A run a session said it stored: in the database as run `run_id`, or in the file `kept_in`."""

    status: str  # finished or interrupted
    run_id: int | None = None
    kept_in: Path | None = None
    result: str | None = None
    balance: Decimal | None = None


def claims(stdout: str, folder: Path) -> tuple[list[Claim], int]:
    """The runs a session's output says it stored, and how many it says it could keep nowhere."""
    found, lost = [], 0
    fields = dict(re.findall(r"^  (result|balance) +(\S+)", stdout, re.MULTILINE))
    for line in stdout.splitlines():
        stored = re.match(r"Database: .* \(run (\d+);", line)
        kept = re.match(r"Database: the record could not be stored there; it is kept in (.+)$", line)
        if stored or kept:
            claim = Claim("finished", result=fields.get("result"))
            claim.balance = Decimal(fields["balance"]) if "balance" in fields else None
            if stored:
                claim.run_id = int(stored.group(1))
            else:
                claim.kept_in = folder / kept.group(1)
            found.append(claim)
        if line.startswith("Database: the record could not be stored there, nor kept"):
            lost += 1
        if INTERRUPTED.match(line):
            stored = re.search(r"stored as interrupted run (\d+) in ", line)
            kept = re.search(r"; it is kept in (.+)\.$", line)
            if stored:
                found.append(Claim("interrupted", run_id=int(stored.group(1)), result="Interrupted"))
            elif kept:
                found.append(Claim("interrupted", kept_in=folder / kept.group(1), result="Interrupted"))
            elif "nor kept in a file" in line:
                lost += 1
    return found, lost


def database_runs(data: Path) -> tuple[dict[int, tuple[str, str, object]], list[str]]:
    """The database's runs by id (status, result, balance), and what is wrong with it."""
    path = data / DATABASE
    if not path.exists():
        return {}, []
    problems = []
    try:
        with sqlite3.connect(f"file:{path}?mode=rw", uri=True, timeout=30) as connection:
            check = [row[0] for row in connection.execute("PRAGMA integrity_check")]
            if check != ["ok"]:
                problems.append(f"the database fails its integrity check: {check}")
            tables = {name for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type='table'")}
            if not tables:
                return {}, problems
            rows = connection.execute("SELECT id, status, result, balance FROM runs").fetchall()
        connection.close()
    except sqlite3.Error as error:
        return {}, [*problems, f"the database cannot be read: {error}"]
    return {row[0]: (row[1], row[2], row[3]) for row in rows}, problems


def whole_files(data: Path, killed: bool) -> tuple[list[str], int]:
    """What is half-written under the data folder, and how many temporary files a SIGKILL left."""
    problems, temporaries = [], 0
    if not data.is_dir():
        return problems, temporaries
    for path in sorted(data.rglob("*")):
        relative = path.relative_to(data).as_posix()
        if TEMPORARY.search(path.name):
            if killed:
                temporaries += 1
            else:
                problems.append(f"a temporary file is left: {relative}")
            continue
        if not path.is_file():
            continue
        if relative.startswith(".matplotlib/"):
            continue  # matplotlib's own cache: one it cannot read (cut by a file-size limit) it makes again
        content = path.read_bytes()
        try:
            if path.suffix == ".eml":
                message = email.message_from_bytes(content, policy=email.policy.default)
                if not message["Subject"] or message.get_body() is None or message.defects:
                    problems.append(f"a mail is not whole: {relative}")
            elif path.suffix == ".json" or (path.name == "form_data.txt" and content):
                json.loads(content)
            elif path.suffix == ".png" and not content.endswith(b"IEND\xaeB`\x82"):
                problems.append(f"a chart is not whole: {relative}")
        except ValueError:
            problems.append(f"a file is not whole: {relative}")
    return problems, temporaries


def expected_status(played: Played, refused_allowed: bool) -> list[str]:
    """What is wrong with the session's exit status, standard error and last lines, for what was done to it."""
    session, status, problems = played.session, played.status, []
    err_lines = played.stderr.splitlines()
    out_lines = played.stdout.splitlines()
    for line in err_lines:
        if BAD_STDERR.match(line):
            problems.append(f"standard error shows {line!r}")
            break
    if status is None:
        return [f"the session did not end within {SESSION_TIMEOUT} s", *problems]
    fault = session.fault
    allowed = {0}
    if fault in STOP_SIGNALS:
        allowed.add(128 + STOP_SIGNALS[fault])
    if fault == "SIGKILL":
        allowed.add(-signal.SIGKILL)
    if refused_allowed:
        allowed.add(2)
    if status not in allowed:
        problems.append(f"exit status {status}, not one of {sorted(allowed)}")
    if status == 0:
        for heading in ("Run record:", "Database:", "E-mail:"):
            if not any(line.startswith(heading) for line in out_lines):
                problems.append(f"exit status 0 without the report's {heading!r} line")
        if "no chart written" in played.stderr and fault != "file-size" and not refused_allowed:
            problems.append("exit status 0, and the chart was not written: " + played.stderr.strip())
    elif status == 2:
        if len(err_lines) != 1 or not err_lines[0].startswith(
            ("session.py: the session cannot start: ", "session.py: error: ")
        ):
            # argparse's usage lines come before its error line
            if not (
                err_lines and err_lines[-1].startswith("session.py: error: ") and err_lines[0].startswith("usage:")
            ):
                problems.append(f"exit status 2 without one line saying why: {err_lines[-3:]}")
    elif status > 128:
        if not out_lines or not INTERRUPTED.match(out_lines[-1]):
            problems.append(f"exit status {status} without the line of the stop: {out_lines[-1:]}")
        else:
            by = "" if status == 128 + signal.SIGINT else f" by {signal.Signals(status - 128).name} "
            if by and by not in out_lines[-1]:
                problems.append(f"exit status {status}, but the line says: {out_lines[-1]}")
        if sum(1 for line in out_lines if "Interrupted" in line) != 1:
            problems.append("not exactly one line of the stop")
    cut = [line for line in out_lines if "Interrupted" in line and not INTERRUPTED.match(line)]
    if cut:
        problems.append(f"a line is cut by the line of the stop: {cut[0]!r}")
    return problems


class Folder:
    """The data folder of one case, and every run its sessions said they stored there."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.data = folder / DATA
        self.claims: list[Claim] = []
        self.killed = False

    def check(self, played: Played, outcome: Outcome, refused_allowed: bool = False) -> list[str]:
        outcome.sessions += 1
        outcome.statuses[str(played.status)] += 1
        self.killed |= played.session.fault == "SIGKILL" and played.status == -signal.SIGKILL
        problems = expected_status(played, refused_allowed)
        found, lost = claims(played.stdout, self.folder)
        outcome.runs_lost_said += lost
        runs, database_problems = database_runs(self.data)
        problems += database_problems
        claimed = {claim.run_id for claim in self.claims if claim.run_id is not None}
        for claim in found:
            if claim.run_id is not None and claim.run_id in claimed:
                problems.append(f"run {claim.run_id} is claimed by two sessions")
            if claim.run_id is not None:
                outcome.runs_stored += 1
            else:
                outcome.runs_kept_in_files += 1
        self.claims += found
        for claim in self.claims:
            if claim.run_id is not None:
                row = runs.get(claim.run_id)
                if row is None:
                    problems.append(f"run {claim.run_id} ({claim.status}), said to be stored, is not in the database")
                elif row[0] != claim.status or (claim.result and row[1] != claim.result):
                    problems.append(f"run {claim.run_id} is stored as {row[:2]}, not ({claim.status}, {claim.result})")
                elif claim.balance is not None and Decimal(str(row[2])) != claim.balance:
                    problems.append(f"run {claim.run_id} is stored with balance {row[2]}, not {claim.balance}")
            else:
                assert claim.kept_in is not None
                try:
                    kept = json.loads(claim.kept_in.read_text(encoding="utf-8"))
                    if kept.get("status") != claim.status:
                        problems.append(f"{claim.kept_in.name} holds a run {kept.get('status')}, not {claim.status}")
                except (OSError, ValueError) as error:
                    problems.append(f"the run said to be kept in {claim.kept_in} cannot be read: {error}")
        half, temporaries = whole_files(self.data, self.killed)
        outcome.temporaries_after_kill += temporaries
        problems += half
        strays = [p.name for p in self.folder.iterdir() if p.name != DATA]
        if strays:
            problems.append(f"files beside the data folder: {strays}")
        return problems


def note(outcome: Outcome, played: Played, problems: list[str], label: str) -> None:
    """Files the problems of one session: under the known fault that explains them, or as failures."""
    if not problems:
        return
    text = f"{label} [{played.session.describe()}; {' '.join(played.session.options)}]: " + "; ".join(problems)
    text += (
        f"\n    exit {played.status}; stdout ends {played.stdout.splitlines()[-3:]}; stderr {played.stderr[-600:]!r}"
    )
    for name, _, matches in KNOWN_FAULTS:
        if matches(outcome.case, played, label, problems):
            outcome.known.append((name, text))
            return
    outcome.failures.append(text)


def run_case(case: Case, root: Path, keep: bool = False) -> Outcome:
    outcome = Outcome(case)
    folder = root / f"case-{case.index}"
    folder.mkdir()
    state = Folder(folder)
    blocker = None
    if case.file_for_folder is not None:
        blocker = state.data / case.file_for_folder
        blocker.parent.mkdir(parents=True, exist_ok=True)
        blocker.write_text("a file where a folder should be\n")
    if case.kind == "concurrent":
        everyone = play_at_once(case.sessions, folder)
        refused = [p for p in everyone if p.status == 2]
        for played in everyone:
            problems = state.check(played, outcome, refused_allowed=True)
            if played.status == 2 and "is in use by another session" not in played.stderr:
                problems.append("refused for another reason than the folder in use")
            note(outcome, played, problems, "concurrent session")
        if len(refused) == len(everyone):
            outcome.failures.append("concurrent sessions: every one of the sessions started at once was refused")
    else:
        played = play(case.sessions[0], folder)
        refused_allowed = case.kind in ("file-size", "file-for-folder")
        problems = state.check(played, outcome, refused_allowed)
        if case.file_for_folder == "" and played.status != 2:
            problems.append("a data folder that is a file, and the session did not refuse it")
        note(outcome, played, problems, "session")
    # The next session on the folder, without the fault: it starts, plays and stores its run.
    if blocker is not None:
        blocker.unlink()
    before = len(state.claims)
    rng = random.Random(f"{case.seed}:{case.index}:next")
    following = Session(["--seed", str(rng.randrange(2**32)), "--base-unit", "5", "--no-live-stats"])
    played = play(following, folder)
    problems = state.check(played, outcome)
    if played.status == 0 and len(state.claims) != before + 1:
        problems.append("the next session stored no run it said it stored")
    note(outcome, played, problems, "next session")
    if not keep and not outcome.failures:
        shutil.rmtree(folder, ignore_errors=True)
    return outcome


@dataclass
class Soak:
    outcomes: list[Outcome]
    seconds: float
    seed: int
    workers: int

    @property
    def failing(self) -> list[Outcome]:
        return [o for o in self.outcomes if o.failures]

    def summary(self, verbose: bool = False) -> str:
        sessions = sum(o.sessions for o in self.outcomes)
        faults: Counter[str] = Counter()
        for o in self.outcomes:
            if o.case.kind == "file-for-folder":
                faults[f"file for folder {o.case.file_for_folder or DATA!r}"] += 1
            elif o.case.kind == "concurrent":
                faults[f"{len(o.case.sessions)} sessions at once"] += 1
            for s in o.case.sessions:
                if s.fault != "none":
                    faults[s.fault] += 1
        statuses: Counter[str] = Counter()
        for o in self.outcomes:
            statuses.update(o.statuses)
        known: Counter[str] = Counter(name for o in self.outcomes for name in {name for name, _ in o.known})
        lines = [
            f"soak: {len(self.outcomes)} cases, {sessions} sessions (each case's next session included), "
            f"seed {self.seed}, {self.workers} workers, {self.seconds:.0f} s",
            "faults: " + ", ".join(f"{name} {count}" for name, count in sorted(faults.items())),
            "exit statuses: " + ", ".join(f"{name}: {count}" for name, count in sorted(statuses.items())),
            f"runs stored in the database {sum(o.runs_stored for o in self.outcomes)}, "
            f"kept in unsaved-runs/ {sum(o.runs_kept_in_files for o in self.outcomes)}, "
            f"said to be kept nowhere (file-size limit) {sum(o.runs_lost_said for o in self.outcomes)}; "
            f"temporary files left by SIGKILL {sum(o.temporaries_after_kill for o in self.outcomes)}",
            f"failing cases: {len(self.failing)}; cases with known faults: "
            + (", ".join(f"{name} {count}" for name, count in sorted(known.items())) or "none"),
        ]
        for outcome in self.failing:
            lines.append(f"case {outcome.case.index} ({outcome.case.kind}); replay: {outcome.case.replay()}")
            lines += [f"  {failure}" for failure in outcome.failures]
        if verbose:
            for outcome in self.outcomes:
                for name, text in outcome.known:
                    lines.append(f"case {outcome.case.index} ({outcome.case.kind}), known fault {name}: {text}")
                    lines.append(f"  replay: {outcome.case.replay()}")
        return "\n".join(lines)


def soak_root() -> Path:
    # On a memory file system when there is one: the sessions' fsyncs then wait for no disk.
    shared = Path("/dev/shm")
    base = shared if shared.is_dir() and os.access(shared, os.W_OK) else None
    return Path(tempfile.mkdtemp(prefix="vantorel-soak-", dir=base))


def run(
    cases: int,
    seed: int,
    workers: int,
    only: int | None = None,
    keep: bool = False,
    progress: Callable[[str], None] | None = None,
    under: Path | None = None,
) -> Soak:
    """Plays the cases (or case `only`) in a fresh folder (under `under`, else a memory file system's)."""
    root = Path(tempfile.mkdtemp(prefix="vantorel-soak-", dir=under)) if under else soak_root()
    began = time.monotonic()
    indices = [only] if only is not None else list(range(cases))
    outcomes = []
    try:
        with ThreadPoolExecutor(max_workers=workers) as pool:
            futures = [pool.submit(run_case, make_case(seed, i), root, keep) for i in indices]
            for done, future in enumerate(as_completed(futures), 1):
                outcomes.append(future.result())
                if progress and done % 100 == 0:
                    progress(f"soak: {done} of {len(indices)} cases, {time.monotonic() - began:.0f} s")
    finally:
        if not keep and not any(o.failures for o in outcomes):
            shutil.rmtree(root, ignore_errors=True)
        elif progress:
            progress(f"soak: the failing cases' folders are kept in {root}")
    outcomes.sort(key=lambda o: o.case.index)
    return Soak(outcomes, time.monotonic() - began, seed, workers)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=150, help="cases to play (each plays 2 to 5 sessions)")
    parser.add_argument("--seed", type=int, default=None, help="seed of the cases (default: drawn and shown)")
    parser.add_argument("--workers", type=int, default=None, help="cases played at once (default: cores + 1)")
    parser.add_argument("--case", type=int, default=None, help="play this case alone (with --seed)")
    parser.add_argument("--keep", action="store_true", help="keep every case's folder")
    parser.add_argument("--strict", action="store_true", help="fail on known faults too")
    options = parser.parse_args(argv)
    seed = options.seed if options.seed is not None else random.randrange(2**32)
    workers = options.workers or len(os.sched_getaffinity(0)) + 1
    soak = run(options.cases, seed, workers, options.case, options.keep, lambda line: print(line, flush=True))
    print(soak.summary(verbose=True))
    for name, reason, _ in KNOWN_FAULTS:
        print(f"known fault {name}: {reason}")
    strict_failures = [o for o in soak.outcomes if o.failures or o.known] if options.strict else soak.failing
    return 1 if strict_failures else 0


if __name__ == "__main__":
    sys.exit(main())
