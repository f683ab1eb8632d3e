"""The rules of a run's options as a player types them, checked before any work is done.

The one set of rules of every command: `vantorel-odds`, `vantorel-odds
frontier` and the stand-in host's session. A value a player cannot mean (a
goal of "abc" or -100, a list with an empty or a repeated part, a split that
is no split of the layout, a wait longer than the table's shown results, a
plot file in a folder that is not there) is refused with a message that
follows argparse's "argument --option: ". Each check of one value is an
argparse type; the `*_problem` functions find the combinations with which a
run could not play a single bet, each command naming its own option. The
rules: amounts above 0 in whole cents, up to 10**12; splits of two
neighbouring numbers of the single-zero layout; a wait of 0 to 500 misses
that comes within a day of play; a loss limit of at most the balance; a
split limit of at least the smallest chip.
"""

from __future__ import annotations

import argparse
import math
import os
import tempfile
from collections.abc import Callable, Iterable, Sequence
from decimal import Decimal
from pathlib import Path
from typing import Any, Optional, TypeVar

from vantorel_odds.rim import files
from vantorel_odds.table import (
    DEFAULT_SPLITS,
    LONGEST_EXPECTED_WAIT_HOURS,
    Amount,
    Money,
    Split,
    expected_spins_to_wait,
    layout_splits,
    parse_amount,
    parse_wait,
    quoted,
    read_split_text,
)

# The solver counts states in 64 bits.
LARGEST_STATE_BUDGET = 2**63 - 1
# The image a plot file name without a suffix is written as.
DEFAULT_PLOT_FORMAT = "png"
# One round at the table, betting and spin, where a command has no option for it.
DEFAULT_SECONDS_PER_SPIN = 25.0

T = TypeVar("T")


def exact_amount(text: str) -> Decimal:
    """An amount of money above 0 in whole cents, as the exact decimal typed."""
    try:
        return parse_amount(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def amount(text: str) -> Money:
    """An amount of money above 0 in whole cents, as the host passes it: an int when written as one."""
    value = exact_amount(text)
    try:
        return int(text)
    except ValueError:
        return float(value)


def listed(check: Callable[[str], T], what: str, example: str) -> Callable[[str], list[T]]:
    """The check of a comma-separated list of values: every one given, none empty, none twice.

    `what` names one value ("chip"), `example` shows a list of them."""

    def values(text: str) -> list[T]:
        parts = [part.strip() for part in text.split(",")]
        if parts == [""]:
            raise argparse.ArgumentTypeError(f"no {what}s given (write them like {example})")
        if "" in parts:
            raise argparse.ArgumentTypeError(f"{quoted(text)} has an empty {what} (write them like {example})")
        result: list[T] = []
        for part in parts:
            try:
                value = check(part)
            except argparse.ArgumentTypeError as error:
                if len(parts) == 1:  # the value alone: refused as the option of one value refuses it
                    raise
                raise argparse.ArgumentTypeError(f"{what} {error}") from None
            if value in result:
                raise argparse.ArgumentTypeError(f"{quoted(text)} gives the {what} {quoted(part)} twice")
            result.append(value)
        return result

    return values


chips = listed(amount, "chip", "0.1,0.5,1")
goals = listed(amount, "goal", "50,100,200")
loss_limits = listed(amount, "loss limit", "200,500,900")


def split_limit(text: str) -> Optional[Money]:
    """The table's limit on one split: an amount, or "none" for no limit."""
    return None if text.strip().lower() == "none" else amount(text)


def split_text(text: str) -> str:
    """The split text as typed into the strategy's form, once it reads as splits of the layout.

    A blank text (the strategy's own splits) is kept as typed; `splits_of` reads it as the default list."""
    if text.strip() == "":
        return text
    try:
        layout_splits(read_split_text(text), text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def splits_of(text: str) -> tuple[Split, ...]:
    """The splits of a checked split text."""
    return tuple(read_split_text(text)) if text.strip() else DEFAULT_SPLITS


def wait_text(text: str) -> str:
    """The wait count as typed into the form, once it reads as a whole number from 0 to the table's shown results."""
    try:
        parse_wait(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def wait(text: str) -> int:
    """The misses in a row waited for before a fresh bet: a whole number from 0 to the table's shown results."""
    return parse_wait(wait_text(text))


def _seconds(text: str, allow_zero: bool) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{quoted(text)} is not a number of seconds") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{quoted(text)} is not a finite number of seconds")
    if value < 0 or (value == 0 and not allow_zero):
        raise argparse.ArgumentTypeError(
            f"{quoted(text)}: the length must be {'0 or more' if allow_zero else 'more than 0'} seconds"
        )
    return value


def seconds(text: str) -> float:
    """A length of time in seconds, finite and more than 0."""
    return _seconds(text, allow_zero=False)


def seconds_or_none(text: str) -> float:
    """A length of time in seconds, finite and 0 or more."""
    return _seconds(text, allow_zero=True)


def whole_number(what: str, low: int, high: Optional[int] = None) -> Callable[[str], int]:
    """The check of a whole number from `low` (to `high`, when given); `what` names it in the message."""

    def number(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{quoted(text)} is not a whole number") from None
        if value < low or (high is not None and value > high):
            bounds = f"at least {low}" if high is None else f"from {low} to {high}"
            raise argparse.ArgumentTypeError(f"{quoted(text)}: the {what} must be {bounds}")
        return value

    return number


# The largest chain solved exactly, in states.
state_budget = whole_number("state budget", 1, LARGEST_STATE_BUDGET)
# The points of each curve of a plot: two at the least, for a line.
plot_points = whole_number("number of points", 2)


def plot_formats() -> dict[str, str]:
    """The image formats matplotlib writes, by file suffix; ArgumentTypeError without matplotlib."""
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:
        raise argparse.ArgumentTypeError("a plot needs matplotlib (pip install matplotlib)") from None
    return dict(FigureCanvasBase.get_supported_filetypes())


def plot_file(text: str) -> Path:
    """The file a plot is written to, once its folder is there and takes files.

    A name without a suffix gets ".png"; the suffix names the format."""
    if text.strip() == "":
        raise argparse.ArgumentTypeError("no file name given")
    if text.endswith(("/", os.sep)):
        raise argparse.ArgumentTypeError(
            f"{quoted(text)} names a folder; name the file to write, such as {text}odds.png"
        )
    try:
        path = Path(text).expanduser()
    except RuntimeError as error:  # ~name of no user
        raise argparse.ArgumentTypeError(f"{quoted(text)}: {error}") from None
    if path.is_dir():
        raise argparse.ArgumentTypeError(
            f"{quoted(text)} is a folder; name the file to write, such as {path / 'odds.png'}"
        )
    if path.suffix == "":
        if os.path.lexists(path):  # /dev/full names a device, not a file to be given a suffix
            _check_plot_target(path)
        path = path.with_name(path.name.rstrip(".") + "." + DEFAULT_PLOT_FORMAT)
        if path.is_dir():
            raise argparse.ArgumentTypeError(f"{quoted(str(path))} is a folder; name the file to write")
    formats = plot_formats()
    if path.suffix[1:].lower() not in formats:
        raise argparse.ArgumentTypeError(
            f"{quoted(text)}: {path.suffix!r} is no image format matplotlib writes ({', '.join(sorted(formats))})"
        )
    _check_plot_target(path)
    folder = path.absolute().parent
    if not folder.is_dir():
        missing = "is a file, not a folder" if folder.exists() else "does not exist"
        raise argparse.ArgumentTypeError(f"{quoted(text)}: the folder {folder} {missing}")
    try:
        # A file made and removed at once: proves the plot can be written there whole.
        with tempfile.NamedTemporaryFile(dir=folder, prefix=".vantorel-odds-check-"):
            pass
    except OSError as error:
        raise argparse.ArgumentTypeError(
            f"{quoted(text)}: cannot write in {folder} ({error.strerror or error})"
        ) from None
    return path


def _check_plot_target(path: Path) -> None:
    try:
        files.check_target(path)  # a device, a FIFO or a link to one is never written over
    except OSError as error:
        raise argparse.ArgumentTypeError(f"{path} {files.reason(error)}") from None


def folder(text: str) -> Path:
    """A folder that is there."""
    try:
        path = Path(text).expanduser()
    except RuntimeError as error:  # ~name of no user
        raise argparse.ArgumentTypeError(f"{quoted(text)}: {error}") from None
    if not path.is_dir():
        raise argparse.ArgumentTypeError(f"{quoted(text)} is not a folder")
    return path


def loss_limit_problem(max_loss: Amount, balance: Amount, show: Callable[[Amount], str] = str) -> Optional[str]:
    """Why a run cannot have this loss limit at this balance, or None; `show` writes an amount as the command does."""
    if max_loss > balance:
        return (
            f"the loss limit {show(max_loss)} is more than the balance {show(balance)}; "
            "the table would refuse the chips"
        )
    return None


def split_limit_problem(
    split_limit: Optional[Amount], smallest_chip: Amount, show: Callable[[Amount], str] = str
) -> Optional[str]:
    """Why no run could place a bet under this split limit (None: no limit), or None."""
    if split_limit is not None and split_limit < smallest_chip:
        return f"{show(split_limit)} is less than the smallest chip, {show(smallest_chip)}: no run could place a bet"
    return None


def wait_problem(count: int, splits: Sequence[Split], seconds_per_spin: float) -> Optional[str]:
    """Why a run waiting for `count` misses in a row of these splits would, on average, never play, or None."""
    expected = expected_spins_to_wait(count, splits)
    spins_in_a_session = LONGEST_EXPECTED_WAIT_HOURS * 3600 / seconds_per_spin
    if expected <= spins_in_a_session:
        return None
    hours = expected * seconds_per_spin / 3600
    chance = (
        "never come: the splits cover every number"
        if math.isinf(expected)
        else f"come about once in {expected:,.0f} spins, {hours:,.0f} hours of play ({seconds_per_spin:g} s a spin)"
    )
    return (
        f"{count} misses in a row of these {len(splits)} splits {chance}; a run "
        f"that waits more than {LONGEST_EXPECTED_WAIT_HOURS} hours for its first bet never plays"
    )


def refuse(parser: argparse.ArgumentParser, problems: Iterable[tuple[str, Optional[str]]]) -> None:
    """End the command through argparse (one line naming the option, exit status 2) at the first problem found."""
    for option, problem in problems:
        if problem is not None:
            parser.error(f"argument {option}: {problem}")


# The options the commands share, each declared here once; a command adds those it takes, in its own order,
# and gives its own default and help where its run differs.


def add_balance(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--balance", type=amount, default=1000, help="initial balance (1000)")


def add_goal_and_loss(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--goal", type=amount, default=100, help="profit at which the run stops (100)")
    parser.add_argument("--max-loss", type=amount, default=500, help="loss limit, at most the balance (500)")


def add_splits(parser: argparse.ArgumentParser, help_text: str) -> None:
    parser.add_argument("--splits", type=split_text, default="", help=help_text)


def add_split_limit_and_wait(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--split-limit", type=split_limit, default=200, help="the table's limit on one split, or 'none' (200)"
    )
    parser.add_argument(
        "--wait", type=wait, default=3, help="misses in a row waited for before a fresh bet, 0 to 500 (3)"
    )


def add_seconds_per_spin(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--seconds-per-spin",
        type=seconds,
        default=DEFAULT_SECONDS_PER_SPIN,
        help="length of one round at the table (25)",
    )


def add_state_budget(parser: argparse.ArgumentParser, default: Optional[int], help_text: str) -> None:
    parser.add_argument("--state-budget", type=state_budget, default=default, help=help_text)


def add_plot(parser: argparse.ArgumentParser, help_text: str) -> None:
    parser.add_argument("--plot", type=plot_file, default=None, metavar="FILE", help=help_text)


def live_run(options: argparse.Namespace) -> dict[str, Any]:
    """The run the options name, as the keyword arguments `live_odds` and `run_profile` take after the base unit."""
    return {
        "initial_balance": options.balance,
        "goal": options.goal,
        "max_loss": options.max_loss,
        "splits": options.splits,
        "split_limit": options.split_limit,
        "wait": options.wait,
    }
