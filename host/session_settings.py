"""The settings a session reads from its environment, checked before it writes anything.

The options have their parsers (session_options.py); the installation's
settings come from environment variables that the modules and the host read
later, some only at the end of a run (the summary's sender address). A value
that would fail there, or that the modules would take for something else
without a word, is refused at the start with one line that names the
setting, so that no run is played whose end cannot be reported.
"""

from __future__ import annotations

import os
from collections.abc import Mapping
from email.message import EmailMessage
from email.utils import parseaddr

from kestrava_mail import MailSettingsError, SmtpServer

from vantorel_odds.table import quoted

SENDER_ADDRESS = "VANTOREL_SENDER_ADDRESS"


class SettingError(ValueError):
    """A setting of the environment that the session cannot play with; the text names it."""


def _is_control(character: str) -> bool:
    return ord(character) < 0x20 or 0x7F <= ord(character) < 0xA0 or len(f"a{character}b".splitlines()) > 1


def sender_address_problem(environ: Mapping[str, str]) -> str | None:
    """Why the summary of a run could not be sent from VANTOREL_SENDER_ADDRESS, or None."""
    text = environ.get(SENDER_ADDRESS, "")
    if not text:
        return None  # the strategy's own default
    _, address = parseaddr(text)
    problem = any(_is_control(character) for character in text) or "@" not in address
    if not problem:
        try:
            EmailMessage()["From"] = text  # as the summary's header is set at the end of the run
        except (ValueError, TypeError):
            problem = True
    if problem:
        return f"{SENDER_ADDRESS} must be one e-mail address on one line, not {quoted(text)}"
    return None


def check(environ: Mapping[str, str] = os.environ) -> None:
    """Raises SettingError with the line of the first setting that cannot be used (the mail's included)."""
    for problem in (sender_address_problem(environ),):
        if problem:
            raise SettingError(problem)
    try:
        SmtpServer.from_environment(environ)  # read again when the mail is first used
    except MailSettingsError as error:
        raise SettingError(str(error)) from None
