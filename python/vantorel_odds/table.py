"""The table the strategy plays at, and its money: the one place for both.

The single-zero layout's splits (`is_split`), the strategy's default split
list, the simulated table's chips and the results it shows, and the money
rules that the stand-in host and the odds share: an amount a player types is
above 0, in whole cents and at most `LARGEST_AMOUNT` (`parse_amount`); a host
number (an int or a float) is the exact decimal it is written as (`exact`,
so 0.1 is one tenth) and a decimal goes back as an int when whole, else as
a float (`host_number`); money is shown with two decimals and the currency
(`format_money`).
"""

from __future__ import annotations

import ast
import math
from collections.abc import Iterable, Sequence
from decimal import Decimal, InvalidOperation
from types import MappingProxyType
from typing import Any, Mapping, Union

Money = Union[int, float]
Split = tuple[int, int]
# What the host and the session hold money in: host numbers and exact decimals.
Amount = Union[int, float, Decimal]

# The strategy's own splits, played when the form's split text is empty.
DEFAULT_SPLITS: tuple[Split, ...] = (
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

# The chip values the simulated table offers per currency, smallest first, as written on the chips.
CHIPS_BY_CURRENCY: Mapping[str, tuple[str, ...]] = MappingProxyType(
    {
        "EUR": ("0.1", "0.5", "1", "5", "25", "100"),
        "USD": ("0.1", "0.5", "1", "5", "25", "100"),
        "GBP": ("0.1", "0.5", "1", "5", "25", "100"),
        "CAD": ("0.2", "1", "5", "25", "100"),
        "SEK": ("1", "5", "10", "50", "250", "1000"),
    }
)
# The simulated table shows this many past results; the first wait reads back up to the wait count.
SHOWN_RESULTS = 500
# A wait whose first bet is expected later than this much play at the table never starts a bet in a session.
LONGEST_EXPECTED_WAIT_HOURS = 24

# Money beyond this loses its cents in the host's floats (and in the solver's doubles).
MONEY_LIMIT = 1e12
LARGEST_AMOUNT = Decimal(int(MONEY_LIMIT))
CENT = Decimal("0.01")


def quoted(text: str, limit: int = 60) -> str:
    """The text as an error message quotes it: whole when short, else its start and its length."""
    if len(text) <= limit:
        return repr(text)
    return f"{text[:limit]!r}... ({len(text)} characters)"


def read_split_text(text: str) -> Any:
    """The split text as typed into the strategy's form, read as the list of Python literals it spells.

    ValueError when it does not read. Nesting that no split text needs
    (thousands of signs or brackets) stops the reader with RecursionError or
    MemoryError; it is refused like any other text that does not read."""
    try:
        return ast.literal_eval("[" + text + "]")
    except (SyntaxError, ValueError, TypeError, RecursionError, MemoryError) as error:
        raise ValueError(f"split text {quoted(text)} is not a list of pairs such as (1,2),(5,8)") from error


def is_split(n: int, m: int) -> bool:
    """True if n and m are neighbours on the single-zero layout (0 borders 1, 2 and 3)."""
    low, high = sorted((n, m))
    if low == 0:
        return high in (1, 2, 3)
    if not 1 <= low <= 36 or not 1 <= high <= 36:
        return False
    same_row = (low - 1) // 3 == (high - 1) // 3
    return (high - low == 1 and same_row) or high - low == 3


def _item(split: object, limit: int = 60) -> str:
    """One item of a split text as a message shows it: whole when short."""
    shown = repr(split)
    return shown if len(shown) <= limit else f"{shown[:limit]}..."


def layout_splits(items: Iterable[object], text: str) -> tuple[Split, ...]:
    """The items read from the split text `text`, once each is a split of the layout; ValueError else.

    Each must be a tuple of two ints (not bools) that are neighbours, and there must be one at least."""
    splits: list[Split] = []
    for split in items:
        if not (
            isinstance(split, tuple)
            and len(split) == 2
            and all(isinstance(n, int) and not isinstance(n, bool) for n in split)
        ):
            raise ValueError(f"{_item(split)} in {quoted(text)} is not a pair of numbers like (1,2)")
        n, m = split
        if not is_split(n, m):
            raise ValueError(
                f"{_item(split)} in {quoted(text)} is no split of the layout "
                "(two neighbouring numbers, such as (1,2) or (1,4))"
            )
        splits.append((n, m))
    if not splits:
        raise ValueError(f"{quoted(text)} holds no split; write them like (1,2),(5,8)")
    return tuple(splits)


def parse_amount(text: str) -> Decimal:
    """An amount of money as a player types it: above 0, in whole cents, at most LARGEST_AMOUNT.

    Raises ValueError with a line that says what is wrong with the text."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise ValueError(f"{quoted(text)} is not an amount (write it like 1000 or 12.50)") from None
    if not value.is_finite():
        raise ValueError(f"{quoted(text)} is not a finite amount")
    if abs(value) > LARGEST_AMOUNT:
        raise ValueError(f"{quoted(text)} is more than the largest amount, {LARGEST_AMOUNT:.2f}")
    if value <= 0:
        raise ValueError(f"{quoted(text)}: the amount must be more than 0")
    if value != value.quantize(CENT):
        raise ValueError(f"{quoted(text)} has more than two decimals (the table counts in cents)")
    return value


def parse_wait(text: str) -> int:
    """The misses in a row waited for before a fresh bet, as typed into the form: 0 to SHOWN_RESULTS.

    An empty text is 0 (the strategy reads it as no waiting). Raises ValueError."""
    if text.strip() == "":
        return 0
    try:
        count = int(text)
    except ValueError:
        raise ValueError(f"{quoted(text)} is not a whole number of spins") from None
    if count < 0:
        raise ValueError(f"{quoted(text)}: the wait count must be 0 or more")
    if count > SHOWN_RESULTS:
        raise ValueError(f"{quoted(text)}: the table shows only its last {SHOWN_RESULTS} results")
    return count


def exact(value: Amount) -> Decimal:
    """The exact decimal of a host number: floats by their shortest repr, so 0.1 is 0.1."""
    if isinstance(value, bool):
        raise TypeError(f"a money value cannot be a truth value: {value!r}")
    if isinstance(value, Decimal):
        return value
    if isinstance(value, int):
        return Decimal(value)
    if isinstance(value, float):
        return Decimal(repr(value))
    raise TypeError(f"a money value must be a number, not {type(value).__name__}")


def host_number(amount: Decimal) -> Money:
    """A decimal in the form the host hands numbers out: an int when whole, else a float."""
    if amount == amount.to_integral_value():
        return int(amount)
    return float(amount)


def format_money(amount: Amount, currency: str) -> str:
    """The one money format of the session: two decimals and the currency (a float by its shortest repr)."""
    return f"{Decimal(repr(amount)) if isinstance(amount, float) else Decimal(amount):.2f} {currency}"


def expected_spins_to_wait(count: int, splits: Sequence[Split]) -> float:
    """The expected number of spins until the splits have missed `count` spins in a row."""
    numbers = {n for split in splits for n in split}
    miss = (37 - len(numbers)) / 37
    if count == 0:
        return 0.0
    if miss == 0:
        return math.inf
    return (miss**-count - 1) / (1 - miss)


# The chips of the simulated table in every currency but CAD and SEK, as host numbers.
SIMULATED_TABLE_CHIPS: tuple[Money, ...] = tuple(host_number(Decimal(chip)) for chip in CHIPS_BY_CURRENCY["EUR"])
