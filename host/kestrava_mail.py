"""The run summary e-mail of the stand-in host.

The message is a real RFC 5322 message built with the standard library. It is
sent over SMTP when a server is configured, and otherwise written into an
outbox folder as an .eml file that any mail program opens. A message the
server does not take is kept in the outbox too, with a one-line warning: a
played run never loses its summary to the mail server. A message is written
whole or not at all; one the outbox cannot take (a full disk, a folder that
cannot be written) is said in one warning line with the system's reason.
"""

import operator
import os
import re
import smtplib
import ssl
import sys
from collections.abc import Callable, Mapping
from dataclasses import dataclass
from email.message import EmailMessage
from email.policy import SMTP as SMTP_POLICY
from email.utils import formatdate, make_msgid
from pathlib import Path
from typing import Union

import data_folder


class MailSettingsError(ValueError):
    """A KESTRAVA_SMTP_* setting that cannot be used; the text names it."""


@dataclass(frozen=True)
class SmtpServer:
    """Where to send: host and port, STARTTLS, and an optional login."""

    host: str
    port: int = 25
    starttls: bool = False
    user: str | None = None
    password: str | None = None
    ca_file: str | None = None  # certificates trusted besides the system's, for a private mail server

    @classmethod
    def from_environment(cls, environ: Mapping[str, str] = os.environ) -> "SmtpServer | None":
        """The server named by KESTRAVA_SMTP_HOST (and _PORT, _STARTTLS, _USER, _PASSWORD, _CA_FILE), or None."""
        host = environ.get("KESTRAVA_SMTP_HOST")
        if not host:
            return None
        port_text = environ.get("KESTRAVA_SMTP_PORT", "25").strip()
        # ASCII digits only: str.isdigit() and int() also take other scripts' digits ("²", "٣").
        if not re.fullmatch(r"[0-9]{1,5}", port_text) or not 1 <= int(port_text) <= 65535:
            raise MailSettingsError(f"KESTRAVA_SMTP_PORT must be a port number from 1 to 65535, not {port_text!r}")
        starttls = environ.get("KESTRAVA_SMTP_STARTTLS", "").strip().lower()
        if starttls not in ("", "0", "no", "false", "1", "yes", "true"):
            raise MailSettingsError(f"KESTRAVA_SMTP_STARTTLS must be 1, yes, true, 0, no or false, not {starttls!r}")
        server = cls(
            host=host,
            port=int(port_text),
            starttls=starttls in ("1", "yes", "true"),
            user=environ.get("KESTRAVA_SMTP_USER") or None,
            password=environ.get("KESTRAVA_SMTP_PASSWORD") or None,
            ca_file=environ.get("KESTRAVA_SMTP_CA_FILE") or None,
        )
        if server.ca_file and not os.path.isfile(server.ca_file):
            raise MailSettingsError(
                f"KESTRAVA_SMTP_CA_FILE must name a file of PEM certificates, not {server.ca_file!r}"
            )
        # A login over a plain connection would put the password on the wire as it is.
        if server.user and not server.starttls:
            raise MailSettingsError(
                "KESTRAVA_SMTP_USER needs KESTRAVA_SMTP_STARTTLS=1: a password is never sent unencrypted"
            )
        return server


@dataclass(frozen=True)
class RunSummary:
    """The figures of one run's summary, in the order the strategy hands them to send_email.

    The values are the strategy's, unchanged: its caller's casino, table,
    currency and money (an int or a float from the host, or any other number
    it was given) and the duration as format_time gave it. The message shows
    each as Python prints it."""

    casino: object
    table: object
    to_addr: str
    result: str
    currency: object
    base_unit: object
    initial_balance: object
    balance: object
    goal: object
    total_time: object
    strategy: str
    from_addr: str

    @property
    def profit(self) -> object:
        """The final balance less the initial one, to the cent; "n/a" for values that do not subtract."""
        try:
            # balance - initial_balance, for whatever numbers the run had (they have no narrower type).
            return round(operator.sub(self.balance, self.initial_balance), 2)
        except TypeError:
            return "n/a"


def compose_summary(summary: RunSummary) -> EmailMessage:
    """The summary message of one run."""
    message = EmailMessage()
    message["From"] = summary.from_addr
    message["To"] = summary.to_addr
    message["Subject"] = f"{summary.strategy} run at {summary.casino}, table {summary.table}: {summary.result}"
    message["Date"] = formatdate(localtime=True)
    message["Message-ID"] = make_msgid(domain="kestrava.invalid")
    lines = [
        f"Your {summary.strategy} run has ended.",
        "",
        f"Casino:          {summary.casino}",
        f"Table:           {summary.table}",
        f"Result:          {summary.result}",
        f"Currency:        {summary.currency}",
        f"Base unit:       {summary.base_unit}",
        f"Initial balance: {summary.initial_balance}",
        f"Final balance:   {summary.balance}",
        f"Profit:          {summary.profit}",
        f"Goal:            {summary.goal}",
        f"Duration:        {summary.total_time}",
    ]
    message.set_content("\n".join(lines) + "\n")
    return message


class Mailer:
    """Sends summaries over SMTP if a server is set, else files them in the outbox."""

    def __init__(
        self,
        outbox: Union[str, "os.PathLike[str]"],
        server: SmtpServer | None = None,
        warn: Callable[[str], object] | None = None,
    ) -> None:
        self.outbox = Path(outbox)
        self.server = server
        self.sent: list[Path | str] = []  # paths written or message ids sent, newest last
        self.unsent: list[tuple[Path, str]] = []  # (path in the outbox, why the server did not take it)
        self.lost: list[str] = []  # why a summary could be neither sent nor kept in the outbox
        self.warn: Callable[[str], object] = warn or _warn

    def deliver(self, message: EmailMessage) -> Path | str | None:
        """Sends or files the message; returns its id, its file, or None if it could be neither."""
        if self.server is not None:
            try:
                self._send(message)
            except (OSError, smtplib.SMTPException) as error:
                why = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
                refused = f"Mail: {self.server.host}:{self.server.port} did not take the summary ({why})"
                try:
                    path = self._file(message)
                except OSError as unfiled:
                    self._lost(unfiled, f"{refused}, and it could not be kept in the outbox {self.outbox}")
                    return None
                self.sent.append(path)
                self.unsent.append((path, why))
                self.warn(f"{refused}; kept in the outbox: {path}")
                return path
            sent_as: str = message["Message-ID"]
            self.sent.append(sent_as)
            return sent_as
        try:
            path = self._file(message)
        except OSError as unfiled:
            self._lost(unfiled, f"Mail: the summary could not be kept in the outbox {self.outbox}")
            return None
        self.sent.append(path)
        return path

    def _lost(self, error: OSError, line: str) -> None:
        why = data_folder.reason(error)
        self.lost.append(why)
        self.warn(f"{line} ({why})")

    def _file(self, message: EmailMessage) -> Path:
        """Writes the message whole into the outbox; raises OSError if it cannot."""
        message_id: str = message["Message-ID"]
        stem = message_id.strip("<>").split("@")[0]
        # CRLF line ends, as the message format prescribes.
        return data_folder.write_whole(self.outbox / f"{stem}.eml", message.as_bytes(policy=SMTP_POLICY))

    def _send(self, message: EmailMessage) -> None:
        server = self.server
        assert server is not None  # deliver sends only where a server is set
        with smtplib.SMTP(server.host, server.port, timeout=30) as connection:
            if server.starttls:
                # The server's certificate and name are always checked, as a mail program does;
                # a CA file only adds certificates to those the system trusts.
                context = ssl.create_default_context()
                if server.ca_file:
                    context.load_verify_locations(cafile=server.ca_file)
                connection.starttls(context=context)
            if server.user:
                connection.login(server.user, server.password or "")
            connection.send_message(message)


def _warn(line: str) -> None:
    print(line, file=sys.stderr, flush=True)
