"""The stand-in host's settings, stored runs, the run listing, the summary e-mail and the time format."""

import asyncio
import errno
import json
import os
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
from dataclasses import FrozenInstanceError
from decimal import Decimal
from email import message_from_bytes
from email.policy import default as default_policy

import data_folder
import kestrava_mail
import pytest
from conftest import HOST_DIR
from kestrava_mail import Mailer, MailSettingsError, RunSummary, SmtpServer, compose_summary
from kestrava_storage import DATABASE_NAME, SCHEMA_VERSION, RunStore
from kestrava_table import TableLimits, VirtualClock

import Kestrava
from vantorel_odds.rim import files


@pytest.fixture(autouse=True)
def fresh_host(monkeypatch):
    """Each test starts from the host's first settings (no mail server) and leaves its own behind it."""
    monkeypatch.setattr(Kestrava, "_host", Kestrava._Host())
    monkeypatch.delenv("KESTRAVA_SMTP_HOST", raising=False)


SUMMARY = ("Casino A", "T1", "player@example.com", "Won", "EUR", 0.5, 1000, 1104.5, 100, "1:02:03", "Vantorel")


def test_each_setting_holds_until_it_is_set_again_and_a_table_may_override_it(tmp_path):
    clock = VirtualClock(start=0)
    Kestrava.configure(clock=clock, data_path=tmp_path, seed=9, balance=50)
    before = Kestrava.settings()
    Kestrava.configure(limits=TableLimits(split=Decimal(20)), betting_seconds=3)
    Kestrava.configure(seed=4)
    table = Kestrava.open_table("Casino A", "T1")
    assert (table.clock, table.balance, table.seed, table.limits.split, table.betting_seconds) == (clock, 50, 4, 20, 3)
    assert Kestrava.run_store().path.parent == tmp_path
    other = Kestrava.open_table("Casino A", "T2", balance=Decimal("7.5"), seed=1, clock=VirtualClock(start=9))
    assert (other.balance, other.seed, other.clock.time(), other.betting_seconds) == (Decimal("7.5"), 1, 9, 3)
    # Settings are replaced, never changed in place: what was read earlier stays as it was.
    assert (before.balance, before.table, before.data_path) == (50, {"seed": 9}, tmp_path)
    assert Kestrava.settings().table == {"seed": 4, "limits": TableLimits(split=Decimal(20)), "betting_seconds": 3}
    with pytest.raises(FrozenInstanceError):
        Kestrava.settings().balance = 1


def record(balance, result):
    return ["05/03/2026", "Casino A", "Vantorel", 0.5, 1000, 100, balance, result, "1:02:03"]


def test_each_run_keeps_its_own_balance_history(tmp_path):
    store = RunStore(tmp_path / "data" / "runs.sqlite3")
    store.save_series([0, 3, 5])
    store.save_series([1000, 987.5, 1104.5])
    store.save_record(record(1104.5, "Won"))
    store.save_series([0])
    store.save_series([1000])
    store.save_record(record(1000, "Tied"))
    first, second = store.runs()
    assert first["series"] == [[0, 3, 5], [1000, 987.5, 1104.5]] and second["series"] == [[0], [1000]]
    assert (first["balance"], first["result"], first["date"], first["total_time"]) == (
        1104.5,
        "Won",
        "05/03/2026",
        "1:02:03",
    )
    assert second["result"] == "Tied" and second["base_unit"] == 0.5


def test_a_record_of_the_wrong_length_is_refused(tmp_path):
    with pytest.raises(ValueError, match="9 items, not 8"):
        RunStore(tmp_path / "runs.sqlite3").save_record(record(1, "Won")[:8])


# The tables as the first version of the host made them: no status, no schema version.
FIRST_SCHEMA = """
CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, date TEXT, casino TEXT, strategy TEXT,
                   base_unit, initial_balance, goal, balance, result TEXT, total_time TEXT);
CREATE TABLE balance_series (id INTEGER PRIMARY KEY, run_id INTEGER REFERENCES runs(id), saved_at TEXT NOT NULL,
                             position INTEGER NOT NULL, run_values TEXT NOT NULL);
INSERT INTO runs VALUES (1, 'then', '01/02/2026', 'Casino A', 'Vantorel', 1, 1000, 100, 1100, 'Won', '0:10:00');
INSERT INTO balance_series VALUES (1, 1, 'then', 0, '[0, 9]'), (2, 1, 'then', 1, '[1000, 1100]');
"""


def test_a_database_of_the_first_version_is_migrated_with_its_runs(tmp_path):
    path = tmp_path / "runs.sqlite3"
    with sqlite3.connect(path) as connection:
        connection.executescript(FIRST_SCHEMA)
    store = RunStore(path)
    store.save_run(record(990, "Interrupted"), [[0, 1], [1000, 990]], status="interrupted")
    old, new = store.runs()
    assert (old["result"], old["status"], old["series"]) == ("Won", "finished", [[0, 9], [1000, 1100]])
    assert (new["status"], new["series"]) == ("interrupted", [[0, 1], [1000, 990]])
    with sqlite3.connect(path) as connection:
        assert connection.execute("PRAGMA user_version").fetchone()[0] == SCHEMA_VERSION


def test_a_record_the_database_no_longer_takes_is_kept_in_a_file_beside_it(tmp_path, capsys):
    Kestrava.configure(data_path=tmp_path / "Zephalon_Roulette")
    Kestrava.check_settings()
    Kestrava.run_store().path.write_bytes(b"spoilt during the session " * 50)
    Kestrava.configure(data_path=tmp_path / "Zephalon_Roulette")  # a fresh store finds the file spoilt
    Kestrava.save_balance([0, 4])
    Kestrava.save_balance([1000, 1104.5])
    kept = Kestrava.save_data(record(1104.5, "Won"))
    assert kept.parent == tmp_path / "Zephalon_Roulette" / "unsaved-runs"
    content = json.loads(kept.read_text())
    assert content["record"] == record(1104.5, "Won") and content["series"] == [[0, 4], [1000, 1104.5]]
    (warning,) = capsys.readouterr().err.splitlines()
    assert warning.startswith("Storage: the run record could not be stored (") and warning.endswith(str(kept))
    assert Kestrava.last_record() == (record(1104.5, "Won"), [[0, 4], [1000, 1104.5]], kept)


def test_host_operations_store_in_the_data_folder_and_the_listing_shows_them(tmp_path):
    Kestrava.configure(data_path=tmp_path / "Zephalon_Roulette")
    Kestrava.save_balance([0, 4])
    Kestrava.save_balance([1000, 1104.5])
    Kestrava.save_data(record(1104.5, "Won"))
    # UTF-8 output everywhere, so that the table's lines are the same box characters.
    listing = subprocess.run(
        [sys.executable, str(HOST_DIR / "show_runs.py"), "--data-dir", str(tmp_path), "--run", "1"],
        capture_output=True,
        text=True,
        encoding="utf-8",
        env={**os.environ, "PYTHONIOENCODING": "utf-8"},
    )
    assert listing.returncode == 0, listing.stderr
    lines = listing.stdout.splitlines()
    assert lines[0].startswith("1 runs in ")
    cells = [[cell.strip() for cell in line.strip("│").split("│")] for line in lines if line.startswith("│")]
    (row,) = [row for row in cells if "Won" in row]
    assert row[row.index("Won") - 1] == "1104.50" and row[-1] == "finished"
    assert [row for row in cells if len(row) == 2 and row[0].isdigit()] == [["0", "1000.00"], ["4", "1104.50"]]


def test_the_summary_is_an_rfc_5322_message_with_the_run_figures(tmp_path):
    mailer = Mailer(tmp_path / "outbox")
    path = mailer.deliver(compose_summary(RunSummary(*SUMMARY, from_addr="desk@vantorel.example")))
    raw = path.read_bytes()
    assert b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b"")
    message = message_from_bytes(raw, policy=default_policy)
    assert message["From"] == "desk@vantorel.example" and message["To"] == "player@example.com"
    assert message["Subject"] == "Vantorel run at Casino A, table T1: Won"
    assert message["Date"] and message["Message-ID"]
    body = message.get_content()
    for line in (
        "Final balance:   1104.5",
        "Profit:          104.5",
        "Duration:        1:02:03",
        "Base unit:       0.5",
        "Goal:            100",
    ):
        assert line in body


# The messages as the host has always written them, with the date and the id that vary held fixed.
FILED_SUMMARIES = [
    (
        SUMMARY,
        b"From: desk@vantorel.example\r\nTo: player@example.com\r\nSubject: Vantorel run at Casino A, table T1: Won\r\n"
        b"Date: Sat, 26 Dec 2026 14:00:00 +0000\r\nMessage-ID: <run-1@kestrava.invalid>\r\n"
        b'Content-Type: text/plain; charset="utf-8"\r\nContent-Transfer-Encoding: 7bit\r\nMIME-Version: 1.0\r\n\r\n'
        b"Your Vantorel run has ended.\r\n\r\nCasino:          Casino A\r\nTable:           T1\r\n"
        b"Result:          Won\r\nCurrency:        EUR\r\nBase unit:       0.5\r\nInitial balance: 1000\r\n"
        b"Final balance:   1104.5\r\nProfit:          104.5\r\nGoal:            100\r\nDuration:        1:02:03\r\n",
    ),
    (
        (
            "Casino \u00e9",
            7,
            "Pl\u00e4yer <player@example.com>",
            "Lost",
            "EUR",
            0.1,
            1000,
            "x",
            100,
            "0:00:01",
            "Vantorel",
        ),
        b"From: desk@vantorel.example\r\nTo: =?utf-8?q?Pl=C3=A4yer?= <player@example.com>\r\n"
        b"Subject: Vantorel run at Casino =?utf-8?b?w6ks?= table 7: Lost\r\n"
        b"Date: Sat, 26 Dec 2026 14:00:00 +0000\r\nMessage-ID: <run-1@kestrava.invalid>\r\n"
        b'Content-Type: text/plain; charset="utf-8"\r\nContent-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n\r\n'
        b"Your Vantorel run has ended.\r\n\r\nCasino:          Casino \xc3\xa9\r\nTable:           7\r\n"
        b"Result:          Lost\r\nCurrency:        EUR\r\nBase unit:       0.1\r\nInitial balance: 1000\r\n"
        b"Final balance:   x\r\nProfit:          n/a\r\nGoal:            100\r\nDuration:        0:00:01\r\n",
    ),
]


@pytest.mark.parametrize("values,filed", FILED_SUMMARIES, ids=["plain", "non-ascii-and-no-number"])
def test_send_email_files_the_summary_byte_for_byte(tmp_path, monkeypatch, values, filed):
    monkeypatch.setattr(kestrava_mail, "formatdate", lambda localtime: "Sat, 26 Dec 2026 14:00:00 +0000")
    monkeypatch.setattr(kestrava_mail, "make_msgid", lambda domain: "<run-1@kestrava.invalid>")
    Kestrava.configure(data_path=tmp_path)
    Kestrava.send_email(*values, from_addr="desk@vantorel.example")
    (path,) = Kestrava.mailer().sent
    assert path == tmp_path / "outbox" / "run-1.eml" and path.read_bytes() == filed


def test_an_address_with_a_line_break_cannot_add_headers():
    forged = list(SUMMARY)
    forged[2] = "player@example.com\r\nBcc: someone@example.com"
    with pytest.raises(ValueError):
        compose_summary(RunSummary(*forged, from_addr="desk@vantorel.example"))


# A real SMTP server on a free port of 127.0.0.1, and certificates made for the test.


class _Inbox:
    """What the server was handed: one (sender, recipients, content, login) per message."""

    def __init__(self):
        self.messages = []
        self.logins = []

    async def handle_DATA(self, server, session, envelope):
        login = self.logins[-1] if session.authenticated else None
        self.messages.append((envelope.mail_from, envelope.rcpt_tos, envelope.content, login))
        return "250 OK queued"

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult

        accepted = (auth_data.login, auth_data.password) == (b"desk", b"secret")
        if accepted:
            self.logins.append((mechanism, auth_data.login.decode()))
        return AuthResult(success=accepted, handled=False)


class _SmtpServer:
    """The server runs its own event loop on a thread; the port is listening before a test connects."""

    def __init__(self, certificate=None):
        aiosmtpd_smtp = pytest.importorskip("aiosmtpd.smtp")
        self.inbox = _Inbox()
        tls = None
        if certificate is not None:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            certificate.configure_cert(tls)
        self.loop = asyncio.new_event_loop()
        listening = socket.create_server(("127.0.0.1", 0))
        self.port = listening.getsockname()[1]

        def protocol():
            return aiosmtpd_smtp.SMTP(
                self.inbox,
                hostname="127.0.0.1",
                tls_context=tls,
                require_starttls=tls is not None,
                authenticator=self.inbox.authenticate,
                auth_require_tls=True,
                loop=self.loop,
            )

        self.server = self.loop.run_until_complete(self.loop.create_server(protocol, sock=listening))
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def stop(self):
        async def close():
            self.server.close()
            others = [task for task in asyncio.all_tasks() if task is not asyncio.current_task()]
            for task in others:
                task.cancel()
            await asyncio.gather(*others, return_exceptions=True)
            await self.server.wait_closed()

        asyncio.run_coroutine_threadsafe(close(), self.loop).result()
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join()
        self.loop.close()


@pytest.fixture
def mail_server():
    """Starts a server (plain, or with STARTTLS and the given certificate); all are stopped at the end."""
    servers = []

    def start(certificate=None):
        servers.append(_SmtpServer(certificate))
        return servers[-1]

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def authority(tmp_path):
    """A certificate authority made for the test, and its certificate as a PEM file."""
    trustme = pytest.importorskip("trustme")
    ca = trustme.CA()
    path = tmp_path / "test-ca.pem"
    ca.cert_pem.write_to_path(str(path))
    return ca, str(path)


def test_with_a_server_configured_the_summary_goes_over_smtp(tmp_path, mail_server):
    smtp = mail_server()
    server = SmtpServer.from_environment({"KESTRAVA_SMTP_HOST": "127.0.0.1", "KESTRAVA_SMTP_PORT": str(smtp.port)})
    Kestrava.configure(data_path=tmp_path, smtp=server)
    Kestrava.send_email(*SUMMARY, from_addr="desk@vantorel.example")
    ((sender, recipients, raw, login),) = smtp.inbox.messages
    assert (sender, recipients, login) == ("desk@vantorel.example", ["player@example.com"], None)
    message = message_from_bytes(raw, policy=default_policy)
    assert message["Subject"] == "Vantorel run at Casino A, table T1: Won"
    assert "Final balance:   1104.5" in message.get_content()
    assert not (tmp_path / "outbox").exists()


@pytest.mark.parametrize("login", [False, True], ids=["starttls", "starttls-and-login"])
def test_over_starttls_with_a_trusted_certificate_the_summary_is_delivered(tmp_path, mail_server, authority, login):
    ca, ca_file = authority
    smtp = mail_server(ca.issue_cert("127.0.0.1"))
    settings = {
        "KESTRAVA_SMTP_HOST": "127.0.0.1",
        "KESTRAVA_SMTP_PORT": str(smtp.port),
        "KESTRAVA_SMTP_STARTTLS": "yes",
        "KESTRAVA_SMTP_CA_FILE": ca_file,
    }
    if login:
        settings.update(KESTRAVA_SMTP_USER="desk", KESTRAVA_SMTP_PASSWORD="secret")
    warnings = []
    mailer = Mailer(tmp_path / "outbox", SmtpServer.from_environment(settings), warn=warnings.append)
    sent = mailer.deliver(compose_summary(RunSummary(*SUMMARY, from_addr="desk@vantorel.example")))
    ((sender, recipients, raw, logged_in),) = smtp.inbox.messages
    assert (sender, recipients) == ("desk@vantorel.example", ["player@example.com"])
    assert logged_in == (("PLAIN", "desk") if login else None)
    assert message_from_bytes(raw, policy=default_policy)["Message-ID"] == sent
    assert (warnings, mailer.unsent) == ([], []) and not (tmp_path / "outbox").exists()


def test_a_wrong_password_is_refused_and_the_summary_kept(tmp_path, mail_server, authority):
    ca, ca_file = authority
    smtp = mail_server(ca.issue_cert("127.0.0.1"))
    server = SmtpServer("127.0.0.1", smtp.port, starttls=True, user="desk", password="wrong", ca_file=ca_file)
    warnings = []
    mailer = Mailer(tmp_path / "outbox", server, warn=warnings.append)
    kept = mailer.deliver(compose_summary(RunSummary(*SUMMARY, from_addr="desk@vantorel.example")))
    (warning,) = warnings
    assert warning.startswith(f"Mail: 127.0.0.1:{smtp.port} did not take the summary (SMTPAuthenticationError: (535")
    assert warning.endswith(f"; kept in the outbox: {kept}") and kept.parent == tmp_path / "outbox"
    assert smtp.inbox.messages == [] and smtp.inbox.logins == []


def _other_authority(ca, ca_file):
    """A certificate for the right address, from an authority the host does not trust."""
    import trustme

    return trustme.CA().issue_cert("127.0.0.1")


def _wrong_name(ca, ca_file):
    """A certificate from the trusted authority, for another server's name."""
    return ca.issue_cert("mail.example.org")


@pytest.mark.parametrize(
    "certificate,reason",
    [
        (_other_authority, "certificate verify failed: unable to get local issuer certificate"),
        (_wrong_name, "certificate verify failed: IP address mismatch, certificate is not valid for '127.0.0.1'"),
    ],
    ids=["untrusted", "wrong-name"],
)
def test_a_certificate_that_fails_the_check_is_refused_and_the_summary_kept(
    tmp_path, mail_server, authority, certificate, reason
):
    smtp = mail_server(certificate(*authority))
    server = SmtpServer("127.0.0.1", smtp.port, starttls=True, user="desk", password="secret", ca_file=authority[1])
    warnings = []
    mailer = Mailer(tmp_path / "outbox", server, warn=warnings.append)
    message = compose_summary(RunSummary(*SUMMARY, from_addr="desk@vantorel.example"))
    kept = mailer.deliver(message)
    (warning,) = warnings
    assert warning.startswith(
        f"Mail: 127.0.0.1:{smtp.port} did not take the summary (SSLCertVerificationError: [SSL: CERTIFICATE_VERIFY_FAILED] "
        f"{reason}"
    )
    assert warning.endswith(f"; kept in the outbox: {kept}")
    assert mailer.unsent == [(kept, warning[warning.index("(") + 1 : warning.rindex("); kept")])]
    assert message_from_bytes(kept.read_bytes(), policy=default_policy)["Message-ID"] == message["Message-ID"]
    # Nothing was handed over, not even the login.
    assert smtp.inbox.messages == [] and smtp.inbox.logins == []


@pytest.mark.parametrize(
    "settings,text",
    [
        ({"KESTRAVA_SMTP_PORT": "abc"}, "KESTRAVA_SMTP_PORT must be a port number"),
        ({"KESTRAVA_SMTP_STARTTLS": "maybe"}, "KESTRAVA_SMTP_STARTTLS must be 1, yes, true"),
        ({"KESTRAVA_SMTP_USER": "desk", "KESTRAVA_SMTP_PASSWORD": "secret"}, "needs KESTRAVA_SMTP_STARTTLS=1"),
        ({"KESTRAVA_SMTP_STARTTLS": "1", "KESTRAVA_SMTP_CA_FILE": "no-such-ca.pem"}, "KESTRAVA_SMTP_CA_FILE must name"),
    ],
)
def test_mail_settings_that_cannot_be_used_are_refused(settings, text):
    with pytest.raises(MailSettingsError, match=text):
        SmtpServer.from_environment({"KESTRAVA_SMTP_HOST": "127.0.0.1", **settings})


def test_a_login_goes_only_over_an_encrypted_connection():
    server = SmtpServer.from_environment(
        {"KESTRAVA_SMTP_HOST": "127.0.0.1", "KESTRAVA_SMTP_USER": "desk", "KESTRAVA_SMTP_STARTTLS": "yes"}
    )
    assert server.user == "desk" and server.starttls


@pytest.mark.parametrize(
    "seconds,text", [(0, "0:00:00"), (59, "0:00:59"), (3725, "1:02:05"), (36000, "10:00:00"), (-61, "-0:01:01")]
)
def test_format_time(seconds, text):
    assert Kestrava.format_time(seconds) == text


# Files written whole or not at all -------------------------------------------------------------------------


def full_disk(monkeypatch):
    """Every write of the helper gets half its bytes onto the disk, then fails as a full disk does."""

    def write_half(descriptor, data):
        os.write(descriptor, bytes(data[: len(data) // 2]))
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(files, "_write_all", write_half)


def rename_refused(monkeypatch):
    """The rename fails, as on Windows while another program holds the target open."""

    def refuse(source, target):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES))

    monkeypatch.setattr(data_folder.os, "replace", refuse)


@pytest.mark.parametrize("old", [None, b"the previous content"], ids=["new", "replaced"])
@pytest.mark.parametrize("fault", [full_disk, rename_refused])
def test_a_file_is_written_whole_or_not_at_all(tmp_path, monkeypatch, old, fault):
    path = tmp_path / "folder" / "form_data.txt"
    if old is not None:
        path.parent.mkdir()
        path.write_bytes(old)
    fault(monkeypatch)
    with pytest.raises(OSError):
        data_folder.write_whole(path, b"x" * 10_000)
    assert [p.name for p in path.parent.iterdir()] == ([path.name] if old else [])
    assert (path.read_bytes() if old else None) == old
    monkeypatch.undo()
    data_folder.write_whole(path, b"new content")
    assert path.read_bytes() == b"new content" and [p.name for p in path.parent.iterdir()] == [path.name]
    if os.name == "posix":  # made as any new file is, not private as a temporary file would be
        umask = os.umask(0)
        os.umask(umask)
        assert path.stat().st_mode & 0o777 == 0o666 & ~umask


def unsaved_runs_is_a_file(folder, monkeypatch):
    folder.write_text("")
    return "Not a directory"


def disk_is_full(folder, monkeypatch):
    full_disk(monkeypatch)
    return "No space left on device"


@pytest.mark.parametrize("spoil", [unsaved_runs_is_a_file, disk_is_full], ids=["file", "full-disk"])
def test_a_record_that_can_be_neither_stored_nor_kept_is_said_in_one_line(tmp_path, monkeypatch, capsys, spoil):
    elsewhere = tmp_path / "system-temporary"
    elsewhere.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(elsewhere))
    data = tmp_path / "Zephalon_Roulette"
    data.mkdir()
    (data / DATABASE_NAME).write_bytes(b"not a database " * 100)
    why = spoil(data / "unsaved-runs", monkeypatch)
    Kestrava.configure(data_path=data)
    Kestrava.save_balance([0, 4])
    Kestrava.save_balance([1000, 1104.5])
    assert Kestrava.save_data(record(1104.5, "Won")) is None
    (warning,) = capsys.readouterr().err.splitlines()
    assert warning.startswith("Storage: the run record could not be stored (") and warning.endswith(
        f"), nor kept in {data / 'unsaved-runs'} ({why})"
    )
    assert Kestrava.last_record() == (record(1104.5, "Won"), [[0, 4], [1000, 1104.5]], None)
    assert list(elsewhere.iterdir()) == [] and sorted(p.name for p in data.rglob("*")) == sorted(
        [DATABASE_NAME] + (["unsaved-runs"] if (data / "unsaved-runs").exists() else [])
    )


@pytest.mark.parametrize("refusing_server", [False, True], ids=["outbox-only", "server-refuses"])
def test_a_summary_the_outbox_cannot_take_is_said_in_one_line(tmp_path, refusing_server):
    import socket

    server = None
    if refusing_server:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            server = SmtpServer("127.0.0.1", probe.getsockname()[1])
    (tmp_path / "outbox").write_text("a file where the folder should be")
    warnings = []
    mailer = Mailer(tmp_path / "outbox", server, warn=warnings.append)
    assert mailer.deliver(compose_summary(RunSummary(*SUMMARY, from_addr="desk@vantorel.example"))) is None
    assert (mailer.sent, mailer.unsent, mailer.lost) == ([], [], ["Not a directory"])
    (warning,) = warnings
    kept = f"could not be kept in the outbox {tmp_path / 'outbox'} (Not a directory)"
    if refusing_server:
        assert warning.startswith(f"Mail: 127.0.0.1:{server.port} did not take the summary (ConnectionRefusedError")
        assert warning.endswith(f"), and it {kept}")
    else:
        assert warning == f"Mail: the summary {kept}"
    assert list(tmp_path.iterdir()) == [tmp_path / "outbox"] and (tmp_path / "outbox").is_file()
