"""The run summary e-mail of the stand-in host.

The message is a real RFC 5322 message built with the standard library. It is
sent over SMTP when a server is configured, and otherwise written into an
outbox folder as an .eml file that any mail program opens. A message the
server does not take is kept in the outbox too, with a one-line warning: a
played run never loses its summary to the mail server. A message is written
whole or not at all; one the outbox cannot take (a full disk, a folder that
cannot be written) is said in one warning line with the system's reason.
"""

import os
import smtplib
import ssl
import sys
from dataclasses import dataclass
from email.message import EmailMessage
from email.policy import SMTP as SMTP_POLICY
from email.utils import formatdate, make_msgid
from pathlib import Path

import data_folder


class MailSettingsError(ValueError):
    """A KESTRAVA_SMTP_* setting that cannot be used; the text names it."""


@dataclass
class SmtpServer:
    """Where to send: host and port, STARTTLS, and an optional login."""

    host: str
    port: int = 25
    starttls: bool = False
    user: str = None
    password: str = None
    ca_file: str = None  # certificates trusted besides the system's, for a private mail server

    @classmethod
    def from_environment(cls, environ=os.environ):
        """The server named by KESTRAVA_SMTP_HOST (and _PORT, _STARTTLS, _USER, _PASSWORD, _CA_FILE), or None."""
        host = environ.get("KESTRAVA_SMTP_HOST")
        if not host:
            return None
        port_text = environ.get("KESTRAVA_SMTP_PORT", "25").strip()
        if not port_text.isdigit() or not 1 <= int(port_text) <= 65535:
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


def compose_summary(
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
    """The summary message of one run."""
    message = EmailMessage()
    message["From"] = from_addr
    message["To"] = to_addr
    message["Subject"] = f"{strategy} run at {casino}, table {table}: {result}"
    message["Date"] = formatdate(localtime=True)
    message["Message-ID"] = make_msgid(domain="kestrava.invalid")
    profit = _difference(balance, initial_balance)
    lines = [
        f"Your {strategy} run has ended.",
        "",
        f"Casino:          {casino}",
        f"Table:           {table}",
        f"Result:          {result}",
        f"Currency:        {currency}",
        f"Base unit:       {base_unit}",
        f"Initial balance: {initial_balance}",
        f"Final balance:   {balance}",
        f"Profit:          {profit}",
        f"Goal:            {goal}",
        f"Duration:        {total_time}",
    ]
    message.set_content("\n".join(lines) + "\n")
    return message


def _difference(balance, initial_balance):
    try:
        return round(balance - initial_balance, 2)
    except TypeError:
        return "n/a"


class Mailer:
    """Sends summaries over SMTP if a server is set, else files them in the outbox."""

    def __init__(self, outbox, server=None, warn=None):
        self.outbox = Path(outbox)
        self.server = server
        self.sent = []  # paths written or message ids sent, newest last
        self.unsent = []  # (path in the outbox, why the server did not take it)
        self.lost = []  # why a summary could be neither sent nor kept in the outbox
        self.warn = warn or (lambda line: print(line, file=sys.stderr, flush=True))

    def deliver(self, message):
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
            self.sent.append(message["Message-ID"])
            return message["Message-ID"]
        try:
            path = self._file(message)
        except OSError as unfiled:
            self._lost(unfiled, f"Mail: the summary could not be kept in the outbox {self.outbox}")
            return None
        self.sent.append(path)
        return path

    def _lost(self, error, line):
        why = data_folder.reason(error)
        self.lost.append(why)
        self.warn(f"{line} ({why})")

    def _file(self, message):
        """Writes the message whole into the outbox; raises OSError if it cannot."""
        stem = message["Message-ID"].strip("<>").split("@")[0]
        # CRLF line ends, as the message format prescribes.
        return data_folder.write_whole(self.outbox / f"{stem}.eml", message.as_bytes(policy=SMTP_POLICY))

    def _send(self, message):
        with smtplib.SMTP(self.server.host, self.server.port, timeout=30) as connection:
            if self.server.starttls:
                # The server's certificate and name are always checked, as a mail program does;
                # a CA file only adds certificates to those the system trusts.
                context = ssl.create_default_context()
                if self.server.ca_file:
                    context.load_verify_locations(cafile=self.server.ca_file)
                connection.starttls(context=context)
            if self.server.user:
                connection.login(self.server.user, self.server.password or "")
            connection.send_message(message)
