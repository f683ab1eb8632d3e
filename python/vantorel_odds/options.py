"""The checks of a run's options as a player types them, before any work is done.

A value a player cannot mean (a goal of "abc" or -100, a split that is no split
of the layout, a wait longer than the table's shown results, a plot file in a
folder that is not there) is refused with a message that follows argparse's
"argument --option: ". Each check is an argparse type; `problems` finds the
combinations with which a live run could not play a single bet. The rules are
those of the stand-in host's session: amounts above 0 in whole cents, up to
10**12; splits of two neighbouring numbers of the single-zero layout; a wait
of 0 to 500 misses that comes within a day of play.
"""

from __future__ import annotations

import argparse
import math
import os
import tempfile
from collections.abc import Iterator
from pathlib import Path
from typing import Any, Optional

from vantorel_odds.odds import _split_literal
from vantorel_odds.table import (
    DEFAULT_SPLITS,
    LONGEST_EXPECTED_WAIT_HOURS,
    Money,
    Split,
    _shown,
    expected_spins_to_wait,
    layout_splits,
    parse_amount,
    parse_wait,
)

# The solver counts states in 64 bits.
LARGEST_STATE_BUDGET = 2**63 - 1
# The image a plot file name without a suffix is written as.
DEFAULT_PLOT_FORMAT = "png"


def amount(text: str) -> Money:
    """An amount of money above 0 in whole cents, as the host passes it: an int when written as one."""
    try:
        value = parse_amount(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    try:
        return int(text)
    except ValueError:
        return float(value)


def chips(text: str) -> list[Money]:
    """The table's chips, comma-separated amounts: every one given, none empty."""
    parts = [part.strip() for part in text.split(",")]
    if parts == [""]:
        raise argparse.ArgumentTypeError("no chips given (write them like 0.1,0.5,1)")
    if "" in parts:
        raise argparse.ArgumentTypeError(f"{_shown(text)} has an empty chip (write them like 0.1,0.5,1)")
    result = []
    for part in parts:
        try:
            result.append(amount(part))
        except argparse.ArgumentTypeError as error:
            raise argparse.ArgumentTypeError(f"chip {error}") from None
    return result


def split_limit(text: str) -> Optional[Money]:
    """The table's limit on one split: an amount, or "none" for no limit."""
    return None if text.strip().lower() == "none" else amount(text)


def split_text(text: str) -> str:
    """The split text as typed into the strategy's form, once it reads as splits of the layout ("": the default)."""
    if text.strip() == "":
        return ""
    try:
        layout_splits(_split_literal(text), text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def splits_of(text: str) -> tuple[Split, ...]:
    """The splits of a checked split text."""
    return tuple(_split_literal(text)) if text.strip() else DEFAULT_SPLITS


def wait(text: str) -> int:
    """The misses in a row waited for before a fresh bet: a whole number from 0 to the table's shown results."""
    try:
        return parse_wait(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def seconds(text: str) -> float:
    """A length of time in seconds, finite and more than 0."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not a number of seconds") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not a finite number of seconds")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{_shown(text)}: the length must be more than 0 seconds")
    return value


def _whole_number(text: str, what: str, low: int, high: Optional[int] = None) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not a whole number") from None
    if value < low or (high is not None and value > high):
        bounds = f"at least {low}" if high is None else f"from {low} to {high}"
        raise argparse.ArgumentTypeError(f"{_shown(text)}: the {what} must be {bounds}")
    return value


def state_budget(text: str) -> int:
    """The largest chain solved exactly, in states."""
    return _whole_number(text, "state budget", 1, LARGEST_STATE_BUDGET)


def plot_points(text: str) -> int:
    """The points of each curve of a plot: two at the least, for a line."""
    return _whole_number(text, "number of points", 2)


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
            f"{_shown(text)} names a folder; name the file to write, such as {text}odds.png"
        )
    try:
        path = Path(text).expanduser()
    except RuntimeError as error:  # ~name of no user
        raise argparse.ArgumentTypeError(f"{_shown(text)}: {error}") from None
    if path.is_dir():
        raise argparse.ArgumentTypeError(
            f"{_shown(text)} is a folder; name the file to write, such as {path / 'odds.png'}"
        )
    if path.suffix == "":
        path = path.with_name(path.name.rstrip(".") + "." + DEFAULT_PLOT_FORMAT)
        if path.is_dir():
            raise argparse.ArgumentTypeError(f"{_shown(str(path))} is a folder; name the file to write")
    formats = plot_formats()
    if path.suffix[1:].lower() not in formats:
        raise argparse.ArgumentTypeError(
            f"{_shown(text)}: {path.suffix!r} is no image format matplotlib writes ({', '.join(sorted(formats))})"
        )
    folder = path.absolute().parent
    if not folder.is_dir():
        missing = "is a file, not a folder" if folder.exists() else "does not exist"
        raise argparse.ArgumentTypeError(f"{_shown(text)}: the folder {folder} {missing}")
    try:
        # A file made and removed at once: proves the plot can be written there whole.
        with tempfile.NamedTemporaryFile(dir=folder, prefix=".vantorel-odds-check-"):
            pass
    except OSError as error:
        raise argparse.ArgumentTypeError(
            f"{_shown(text)}: cannot write in {folder} ({error.strerror or error})"
        ) from None
    return path


def folder(text: str) -> Path:
    """A folder that is there."""
    try:
        path = Path(text).expanduser()
    except RuntimeError as error:  # ~name of no user
        raise argparse.ArgumentTypeError(f"{_shown(text)}: {error}") from None
    if not path.is_dir():
        raise argparse.ArgumentTypeError(f"{_shown(text)} is not a folder")
    return path


def problems(options: Any) -> Iterator[tuple[str, str]]:
    """The option and the reason of each combination with which a live run could not play a bet.

    Reads `balance`, `max_loss`, `chips`, `split_limit`, `splits`, `wait` and `seconds_per_spin`."""
    if options.max_loss > options.balance:
        yield (
            "--max-loss",
            f"the loss limit {options.max_loss} is more than the balance {options.balance}; "
            "the table would refuse the chips",
        )
    smallest = min(options.chips)
    if options.split_limit is not None and options.split_limit < smallest:
        yield (
            "--split-limit",
            f"{options.split_limit} is less than the smallest chip, {smallest}: no run could place a bet",
        )
    splits = splits_of(options.splits)
    expected = expected_spins_to_wait(options.wait, splits)
    spins_in_a_session = LONGEST_EXPECTED_WAIT_HOURS * 3600 / options.seconds_per_spin
    if expected > spins_in_a_session:
        hours = expected * options.seconds_per_spin / 3600
        chance = (
            "never come: the splits cover every number"
            if math.isinf(expected)
            else f"come about once in {expected:,.0f} spins, {hours:,.0f} hours of play "
            f"({options.seconds_per_spin:g} s a spin)"
        )
        yield (
            "--wait",
            f"{options.wait} misses in a row of these {len(splits)} splits {chance}; a run "
            f"that waits more than {LONGEST_EXPECTED_WAIT_HOURS} hours for its first bet never plays",
        )
