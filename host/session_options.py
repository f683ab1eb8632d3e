"""The options of a session, each checked before the session writes anything.

A value a player cannot mean (a goal of "abc", a negative balance, a split
text that does not parse) is refused with argparse's own error line and exit
status 2. So is a combination with which the run could not play a single bet
(a base unit above the split limit, a first stake beyond the loss limit, a
wait count that a session would never see met): the line says why. The
rules and their messages are those of every command of the odds package
(`vantorel_odds.options`); what is the host's own is here: the e-mail
address, the data folder and the first bet at the simulated table.
"""

from __future__ import annotations

import argparse
from collections.abc import Sequence
from decimal import Decimal
from email.utils import parseaddr
from pathlib import Path
from typing import Optional

import data_folder as folders
from kestrava_table import SimulatedTable, TableError, VirtualClock

from vantorel_odds import options as rules
from vantorel_odds.options import splits_of as splits_of
from vantorel_odds.table import CHIPS_BY_CURRENCY, Amount, format_money, host_number, quoted

# The one money format of the session (two decimals and the currency), by the name the host's files use.
money = format_money

SEED_HELP = (
    "seed of the session: it seeds both the table's wheel and the interpreter's generator that the "
    "base-unit search draws from, so the same seed plays the same session again (the estimate, the "
    "base unit, every spin and the run record; the times and the file names differ). Default: a "
    "seed drawn at random and shown at the start"
)


def wait_count(text: str) -> int:
    return int(text) if text.strip() else 0


def address(text: str) -> str:
    name, mail_address = parseaddr(text)
    if "\r" in text or "\n" in text or "@" not in mail_address:
        raise argparse.ArgumentTypeError(f"{quoted(text)} is not an e-mail address")
    return text


def data_folder(text: str) -> Path:
    """The folder, relative to the current folder, once its name can be one (nothing is written here)."""
    try:
        return folders.checked_folder(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(f"{quoted(text)}: {error}") from None


def first_bet_problem(options: argparse.Namespace, base_unit: Decimal) -> Optional[str]:
    """Why a run with this base unit could not place its first bet, or None."""
    currency, splits = options.currency, splits_of(options.splits)
    first_stake = base_unit * len(splits)
    try:
        SimulatedTable(balance=Decimal(1), clock=VirtualClock(), shown_results=0).combination(
            currency, host_number(base_unit)
        )
    except TableError:
        chips = ", ".join(money(Decimal(chip), "").strip() for chip in CHIPS_BY_CURRENCY[currency])
        return f"a base unit of {money(base_unit, currency)} cannot be made from the table's chips ({chips})"
    if base_unit > options.split_limit:
        return (
            f"the base unit {money(base_unit, currency)} is above the table's split limit "
            f"{money(options.split_limit, currency)} (--split-limit): the run would end before its first bet"
        )
    if first_stake > options.max_loss:
        return (
            f"the first stake, {len(splits)} splits x {money(base_unit, currency)} = "
            f"{money(first_stake, currency)}, is more than the loss limit {money(options.max_loss, currency)}: "
            "the run would end before its first bet"
        )
    return None


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="session.py",
        description="Play a session of the Vantorel strategy at a simulated table.",
        epilog="Every option is checked before anything is written; a bad value ends the command with exit "
        "status 2. Ctrl-C stops a session at once (exit status 130) and keeps the table's book of it.",
    )
    parser.add_argument("--balance", type=rules.exact_amount, default=Decimal("1000"), help="initial balance (1000)")
    parser.add_argument(
        "--goal", type=rules.exact_amount, default=Decimal("100"), help="profit at which the run stops (100)"
    )
    parser.add_argument(
        "--max-loss", type=rules.exact_amount, default=Decimal("500"), help="loss limit, at most the balance (500)"
    )
    parser.add_argument(
        "--splits",
        type=rules.split_text,
        default="",
        help='splits to play, as typed in the form, e.g. "(1,2),(5,8)" (default: the strategy\'s 13)',
    )
    parser.add_argument(
        "--wait",
        type=rules.wait_text,
        default="3",
        help="misses in a row to wait for before a fresh bet, 0 to bet at once (3)",
    )
    parser.add_argument(
        "--base-unit",
        type=rules.exact_amount,
        default=None,
        help="stake per split of a fresh bet (default: the optimal base unit of the table)",
    )
    parser.add_argument("--seed", type=int, default=None, help=SEED_HELP)
    parser.add_argument("--real-time", action="store_true", help="play at the table's real pace")
    parser.add_argument(
        "--round-seconds",
        type=rules.seconds,
        default=25.0,
        help="length of one round at the table: betting open, then the spin (25)",
    )
    parser.add_argument(
        "--light-seconds",
        type=rules.seconds_or_none,
        default=0.0,
        help="the table reports itself light (too quiet to bet) this long at the start (0)",
    )
    parser.add_argument(
        "--data-dir",
        type=data_folder,
        default="session-data",
        help="folder for the form, the UI copy, the database, mail and charts, relative to the "
        "current folder (./session-data)",
    )
    parser.add_argument("--casino", default="Simulated Casino")
    parser.add_argument("--table", default="Single Zero 1")
    parser.add_argument("--currency", default="EUR", choices=sorted(CHIPS_BY_CURRENCY))
    parser.add_argument(
        "--split-limit", type=rules.exact_amount, default=Decimal("200"), help="table limit on one split (200)"
    )
    parser.add_argument("--to", type=address, default="player@example.com", help="recipient of the run summary")
    parser.add_argument("--no-live-stats", action="store_true", help="play without the live statistics window")
    parser.add_argument(
        "--keep-window", action="store_true", help="with a display, keep the window open at the end until it is closed"
    )
    return parser


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    """The checked options; a bad value or combination ends the process with argparse's error (status 2)."""
    parser = build_parser()
    options = parser.parse_args(argv)
    currency = options.currency

    def show(amount: Amount) -> str:
        return money(amount, currency)

    smallest_chip = min(Decimal(chip) for chip in CHIPS_BY_CURRENCY[currency])
    rules.refuse(
        parser,
        (
            ("--max-loss", rules.loss_limit_problem(options.max_loss, options.balance, show)),
            ("--wait", rules.wait_problem(wait_count(options.wait), splits_of(options.splits), options.round_seconds)),
        ),
    )
    if options.base_unit is not None:
        problem = first_bet_problem(options, options.base_unit)
        if problem:
            parser.error(f"argument --base-unit: {problem}")
    problem = rules.split_limit_problem(options.split_limit, smallest_chip, show)
    if problem is not None:
        parser.error(f"argument --split-limit: {problem}")
    return options
