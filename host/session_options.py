"""The options of a session, each checked before the session writes anything.

A value a player cannot mean (a goal of "abc", a negative balance, a split
text that does not parse) is refused with argparse's own error line and exit
status 2. So is a combination with which the run could not play a single bet
(a base unit above the split limit, a first stake beyond the loss limit, a
wait count that a session would never see met): the line says why.
"""

import argparse
import ast
import math
import tempfile
from decimal import Decimal, InvalidOperation
from email.utils import parseaddr
from pathlib import Path

from kestrava_table import CHIPS_BY_CURRENCY, SimulatedTable, TableError, VirtualClock, as_host_number, is_split

# The strategy's own splits, played when the form's split text is empty.
DEFAULT_SPLITS = (
    (1, 4),
    (2, 3),
    (7, 10),
    (8, 11),
    (9, 12),
    (13, 14),
    (17, 18),
    (21, 24),
    (22, 23),
    (25, 26),
    (31, 34),
    (32, 33),
    (35, 36),
)

# Money beyond this loses its cents in the host's floats.
LARGEST_AMOUNT = Decimal("1000000000000")
# The simulated table shows this many past results; the first observation reads back up to the wait count.
SHOWN_RESULTS = 500
# A wait whose first bet is expected later than this much play at the table never starts a bet in a session.
LONGEST_EXPECTED_WAIT_HOURS = 24

SEED_HELP = (
    "seed of the session: it seeds both the table's wheel and the interpreter's generator that the "
    "base-unit search draws from, so the same seed plays the same session again (the estimate, the "
    "base unit, every spin and the run record; the times and the file names differ). Default: a "
    "seed drawn at random and shown at the start"
)


def positive_amount(text):
    """An amount of money above 0, in cents."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount (write it like 1000 or 12.50)") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite amount")
    if abs(value) > LARGEST_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text!r} is more than the largest amount, {LARGEST_AMOUNT:.2f}")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r}: the amount must be more than 0")
    if value != value.quantize(Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals (the table counts in cents)")
    return value


def _seconds(text, allow_zero):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds") from None
    if not math.isfinite(value) or value < 0 or (value == 0 and not allow_zero):
        raise argparse.ArgumentTypeError(
            f"{text!r}: the length must be {'0 or more' if allow_zero else 'more than 0'} seconds"
        )
    return value


def round_seconds(text):
    return _seconds(text, allow_zero=False)


def light_seconds(text):
    return _seconds(text, allow_zero=True)


def wait_text(text):
    """The wait count as typed into the form (a text), once it reads as a whole number from 0."""
    if text.strip() == "":
        return text  # the strategy reads an empty wait as no waiting
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of spins") from None
    if count < 0:
        raise argparse.ArgumentTypeError(f"{text!r}: the wait count must be 0 or more")
    if count > SHOWN_RESULTS:
        raise argparse.ArgumentTypeError(f"{text!r}: the table shows only its last {SHOWN_RESULTS} results")
    return text


def wait_count(text):
    return int(text) if text.strip() else 0


def split_text(text):
    """The split text as typed into the form, once it reads as splits of the layout."""
    if text.strip() == "":
        return text  # the strategy plays its own splits
    try:
        splits = ast.literal_eval("[" + text + "]")
    except (SyntaxError, ValueError, TypeError, MemoryError, RecursionError):
        raise argparse.ArgumentTypeError(f"{text!r} does not read as splits; write them like (1,2),(5,8)") from None
    for split in splits:
        if (
            not isinstance(split, tuple)
            or len(split) != 2
            or not all(isinstance(n, int) and not isinstance(n, bool) for n in split)
        ):
            raise argparse.ArgumentTypeError(f"{split!r} in {text!r} is not a pair of numbers like (1,2)")
        if not is_split(*split):
            raise argparse.ArgumentTypeError(
                f"{split!r} in {text!r} is no split of the layout (two neighbouring numbers, such as (1,2) or (1,4))"
            )
    return text


def splits_of(text):
    return tuple(ast.literal_eval("[" + text + "]")) if text.strip() else DEFAULT_SPLITS


def address(text):
    name, mail_address = parseaddr(text)
    if "\r" in text or "\n" in text or "@" not in mail_address:
        raise argparse.ArgumentTypeError(f"{text!r} is not an e-mail address")
    return text


def data_folder(text):
    """The folder, relative to the current folder, once it can be made and written to."""
    folder = Path(text).expanduser().absolute()
    existing = folder
    while not existing.exists():
        existing = existing.parent
    if not existing.is_dir():
        raise argparse.ArgumentTypeError(f"{text!r}: {existing} is a file, not a folder")
    try:
        # A folder made and removed at once: proves the session can create what it needs there.
        with tempfile.TemporaryDirectory(dir=existing, prefix=".session-check-"):
            pass
    except OSError as error:
        raise argparse.ArgumentTypeError(f"{text!r}: cannot write in {existing} ({error.strerror or error})") from None
    return folder


def money(amount, currency):
    """The one money format of the session: two decimals and the currency."""
    return f"{Decimal(repr(amount)) if isinstance(amount, float) else Decimal(amount):.2f} {currency}"


def expected_spins_to_wait(wait, splits):
    """The expected number of spins until the splits have missed `wait` spins in a row."""
    numbers = {n for split in splits for n in split}
    miss = (37 - len(numbers)) / 37
    if wait == 0:
        return 0.0
    if miss == 0:
        return math.inf
    return (miss**-wait - 1) / (1 - miss)


def first_bet_problem(options, base_unit):
    """Why a run with this base unit could not place its first bet, or None."""
    currency, splits = options.currency, splits_of(options.splits)
    first_stake = base_unit * len(splits)
    try:
        SimulatedTable(balance=1, clock=VirtualClock(), shown_results=0).combination(
            currency, as_host_number(base_unit)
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


def build_parser():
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


def parse_arguments(argv):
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
