"""The options of a session, each checked before the session writes anything.

A value a player cannot mean (a goal of "abc", a negative balance, a split
text that does not parse) is refused with argparse's own error line and exit
status 2. So is a combination with which the run could not play a single bet
(a base unit above the split limit, a first stake beyond the loss limit, a
wait count that a session would never see met): the line says why.
"""

from __future__ import annotations

import argparse
import ast
import math
from collections.abc import Sequence
from decimal import Decimal
from email.utils import parseaddr
from pathlib import Path
from typing import Any, Optional

import data_folder as folders
from kestrava_table import SimulatedTable, TableError, VirtualClock

from vantorel_odds.table import (
    CHIPS_BY_CURRENCY,
    DEFAULT_SPLITS,
    LONGEST_EXPECTED_WAIT_HOURS,
    Split,
    _shown,
    expected_spins_to_wait,
    format_money,
    host_number,
    layout_splits,
    parse_amount,
    parse_wait,
)

# The one money format of the session (two decimals and the currency), by the name the host's files use.
money = format_money

SEED_HELP = (
    "seed of the session: it seeds both the table's wheel and the interpreter's generator that the "
    "base-unit search draws from, so the same seed plays the same session again (the estimate, the "
    "base unit, every spin and the run record; the times and the file names differ). Default: a "
    "seed drawn at random and shown at the start"
)


def positive_amount(text: str) -> Decimal:
    """An amount of money above 0, in cents."""
    try:
        return parse_amount(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _seconds(text: str, allow_zero: bool) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not a number of seconds") from None
    if not math.isfinite(value) or value < 0 or (value == 0 and not allow_zero):
        raise argparse.ArgumentTypeError(
            f"{_shown(text)}: the length must be {'0 or more' if allow_zero else 'more than 0'} seconds"
        )
    return value


def round_seconds(text: str) -> float:
    return _seconds(text, allow_zero=False)


def light_seconds(text: str) -> float:
    return _seconds(text, allow_zero=True)


def wait_text(text: str) -> str:
    """The wait count as typed into the form (a text), once it reads as a whole number from 0."""
    try:
        parse_wait(text)  # an empty text: the strategy reads it as no waiting
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def wait_count(text: str) -> int:
    return int(text) if text.strip() else 0


def _read_splits(text: str) -> Any:
    """The split text read as the list of literals it spells, or ArgumentTypeError."""
    try:
        return ast.literal_eval("[" + text + "]")
    except (SyntaxError, ValueError, TypeError, MemoryError, RecursionError):
        raise argparse.ArgumentTypeError(
            f"{_shown(text)} does not read as splits; write them like (1,2),(5,8)"
        ) from None


def split_text(text: str) -> str:
    """The split text as typed into the form, once it reads as splits of the layout."""
    if text.strip() == "":
        return text  # the strategy plays its own splits
    try:
        layout_splits(_read_splits(text), text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def splits_of(text: str) -> tuple[Split, ...]:
    return tuple(_read_splits(text)) if text.strip() else DEFAULT_SPLITS


def address(text: str) -> str:
    name, mail_address = parseaddr(text)
    if "\r" in text or "\n" in text or "@" not in mail_address:
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not an e-mail address")
    return text


def data_folder(text: str) -> Path:
    """The folder, relative to the current folder, once its name can be one (nothing is written here)."""
    try:
        return folders.checked_folder(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(f"{_shown(text)}: {error}") from None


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
    parser.add_argument("--balance", type=positive_amount, default=Decimal("1000"), help="initial balance (1000)")
    parser.add_argument(
        "--goal", type=positive_amount, default=Decimal("100"), help="profit at which the run stops (100)"
    )
    parser.add_argument(
        "--max-loss", type=positive_amount, default=Decimal("500"), help="loss limit, at most the balance (500)"
    )
    parser.add_argument(
        "--splits",
        type=split_text,
        default="",
        help='splits to play, as typed in the form, e.g. "(1,2),(5,8)" (default: the strategy\'s 13)',
    )
    parser.add_argument(
        "--wait",
        type=wait_text,
        default="3",
        help="misses in a row to wait for before a fresh bet, 0 to bet at once (3)",
    )
    parser.add_argument(
        "--base-unit",
        type=positive_amount,
        default=None,
        help="stake per split of a fresh bet (default: the optimal base unit of the table)",
    )
    parser.add_argument("--seed", type=int, default=None, help=SEED_HELP)
    parser.add_argument("--real-time", action="store_true", help="play at the table's real pace")
    parser.add_argument(
        "--round-seconds",
        type=round_seconds,
        default=25.0,
        help="length of one round at the table: betting open, then the spin (25)",
    )
    parser.add_argument(
        "--light-seconds",
        type=light_seconds,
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
        "--split-limit", type=positive_amount, default=Decimal("200"), help="table limit on one split (200)"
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
    if options.max_loss > options.balance:
        parser.error(
            f"argument --max-loss: the loss limit {money(options.max_loss, currency)} is more than the "
            f"balance {money(options.balance, currency)}; the table would refuse the chips"
        )
    wait, splits = wait_count(options.wait), splits_of(options.splits)
    expected = expected_spins_to_wait(wait, splits)
    spins_in_a_session = LONGEST_EXPECTED_WAIT_HOURS * 3600 / options.round_seconds
    if expected > spins_in_a_session:
        hours = expected * options.round_seconds / 3600
        chance = (
            "never come: the splits cover every number"
            if math.isinf(expected)
            else f"come about once in {expected:,.0f} spins, {hours:,.0f} hours of play at this table "
            f"({options.round_seconds:g} s a round)"
        )
        parser.error(
            f"argument --wait: {wait} misses in a row of these {len(splits)} splits {chance}; a session "
            f"that waits more than {LONGEST_EXPECTED_WAIT_HOURS} hours for its first bet never plays"
        )
    if options.base_unit is not None:
        problem = first_bet_problem(options, options.base_unit)
        if problem:
            parser.error(f"argument --base-unit: {problem}")
    if options.split_limit < min(Decimal(chip) for chip in CHIPS_BY_CURRENCY[currency]):
        parser.error(
            f"argument --split-limit: {money(options.split_limit, currency)} is less than the table's smallest chip"
        )
    return options
