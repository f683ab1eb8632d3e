"""The simulated single-zero roulette table behind the stand-in host.

The table is driven only by the calls a player (the strategy, through
Kestrava) makes: asking whether betting is open waits for the next round to
open, asking whether betting has closed waits for the round to close and sets
the wheel spinning. All money is kept in exact decimals, so the table's own
book (its balance, the chips on the layout, the payouts) can be checked to the
cent against the player's book.
"""

from __future__ import annotations

import random
import time as real_time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Optional, Protocol, Union

from vantorel_odds.table import CHIPS_BY_CURRENCY as CHIPS_BY_CURRENCY
from vantorel_odds.table import Amount as Amount
from vantorel_odds.table import Money as Money
from vantorel_odds.table import exact as exact
from vantorel_odds.table import host_number
from vantorel_odds.table import is_split as is_split

RED_NUMBERS = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
BLACK_NUMBERS = frozenset(range(1, 37)) - RED_NUMBERS

# A split pays 17 to 1 and black 1 to 1; the stake comes back with the win.
SPLIT_RETURN = 18
BLACK_RETURN = 2

# A decimal as the host hands numbers out (an int when whole, else a float), by the name the host's files use.
as_host_number = host_number

# Stakes up to this many of the finest chip get the exact fewest-chips search.
SEARCH_LIMIT = 200_000

# A spot on the layout: ("split", n, m) or ("black",).
Spot = tuple[Union[str, int], ...]
# What the wheel can be seeded with (random.Random's seeds).
Seed = Union[int, float, str, bytes, bytearray, None]


class Clock(Protocol):
    """The two calls the table and the strategy make on their clock: the time module has them."""

    def time(self) -> float: ...

    def sleep(self, seconds: float, /) -> None: ...


class TableError(Exception):
    """A table action the simulated table refuses (a real table would not accept it either)."""


class StalledWait(Exception):
    """A sleeper on the virtual clock waits for something that does not come with the clock's time."""


class VirtualClock:
    """A clock whose sleeps pass at once: a whole run plays in seconds of real time.

    Offers the two calls the strategy makes on its `time` module.

    Only the table moves with this clock, and it reads the clock before each of
    its waits. Sleeps in a row with no reading of the clock between them are a
    poll for something else, such as a file another program writes: on this
    clock hours of such polling pass in an instant of real time, so what it
    waits for cannot come in them, and the poll would only keep a processor
    busy. Once such sleeps add up to more than `patience` seconds (far more than
    a player's fixed pauses within one round), the sleep raises StalledWait."""

    def __init__(self, start: float = 1_790_000_000.0, patience: float = 600.0) -> None:
        self.now = float(start)
        self.patience = patience
        self._unread: Optional[float] = None  # seconds slept since the first sleep after the clock was last read

    def time(self) -> float:
        self._unread = None
        return self.now

    def sleep(self, seconds: float) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        if self._unread is None:
            self._unread = 0.0  # the wait the reader timed
        else:
            self._unread += seconds
            if self._unread > self.patience:
                raise StalledWait(
                    f"{self._unread:.0f} s of sleeps on the virtual clock with no reading of it: "
                    "a poll for something that does not come with the clock's time"
                )
        self.now += seconds


@dataclass
class TableLimits:
    """Largest total stake on one spot, by bet kind, in the order max_bets reports them."""

    straight: Decimal = Decimal("100")
    split: Decimal = Decimal("200")
    black: Decimal = Decimal("1000")

    def as_list(self) -> list[Money]:
        return [as_host_number(self.straight), as_host_number(self.split), as_host_number(self.black)]


@dataclass
class LedgerEntry:
    """One movement of the player's money at the table."""

    kind: str  # "chip", "undo", "payout"
    spot: Spot  # ("split", n, m) or ("black",)
    amount: Decimal  # signed: chips and repeats are negative, undos and payouts positive
    round_number: int


@dataclass
class SpinRecord:
    """One spin: the number, what was on the layout when betting closed, what it paid."""

    round_number: int
    number: int
    staked: Decimal
    paid: Decimal
    balance_after: Decimal


@dataclass
class SimulatedTable:
    """One single-zero table with a seedable wheel and its own book of the player's money.

    The balance may be given as a host number too: the table keeps its exact decimal."""

    balance: Decimal
    currency_chips: dict[str, Sequence[str]] = field(default_factory=lambda: dict(CHIPS_BY_CURRENCY))
    limits: TableLimits = field(default_factory=TableLimits)
    seed: Seed = None
    clock: Clock = real_time
    betting_seconds: float = 15.0
    spin_seconds: float = 10.0
    shown_results: int = 500
    light_seconds: float = 0.0
    on_spin: Optional[Callable[[SimulatedTable, SpinRecord], object]] = None

    def __post_init__(self) -> None:
        self.balance = exact(self.balance)
        self.opening_balance = self.balance
        self.wheel = random.Random(self.seed)
        self.history = [self.wheel.randrange(37) for _ in range(self.shown_results)]
        self.layout: list[tuple[Spot, Decimal]] = []  # (spot, chip) in the order placed
        # The layout as it was when betting last closed with chips on it.
        self.previous_bet: list[tuple[Spot, Decimal]] = []
        self.selected_chip: Optional[Decimal] = None
        self.ledger: list[LedgerEntry] = []
        self.spins: list[SpinRecord] = []
        self.round_number = 1
        self.betting_open = True
        self.opened_at = self.clock.time()
        self.closed_at: float  # set when betting closes
        self.light_until = self.opened_at + self.light_seconds
        self.reference_length = len(self.history)
        self.muted = False
        self.spoken: list[str] = []

    # Betting round -------------------------------------------------------

    def wait_until_open(self) -> bool:
        """Waits for betting to open (the previous spin's result is then shown)."""
        if not self.betting_open:
            self._wait_until(self.closed_at + self.spin_seconds)
            self._publish_result()
        return True

    def wait_until_closed(self) -> bool:
        """Waits for betting to close; the wheel spins with what is on the layout then."""
        if self.betting_open:
            self._wait_until(self.opened_at + self.betting_seconds)
            self.betting_open = False
            self.closed_at = self.clock.time()
        return True

    def _wait_until(self, moment: float) -> None:
        remaining = moment - self.clock.time()
        if remaining > 0:
            self.clock.sleep(remaining)

    def _publish_result(self) -> None:
        number = self.wheel.randrange(37)
        staked = sum((chip for _, chip in self.layout), Decimal(0))
        paid = Decimal(0)
        for spot, chip in self.layout:
            factor = self._return_factor(spot, number)
            if factor:
                paid += chip * factor
                self.ledger.append(LedgerEntry("payout", spot, chip * factor, self.round_number))
        self.balance += paid
        if self.layout:
            self.previous_bet = list(self.layout)
        self.layout = []
        self.history.append(number)
        record = SpinRecord(self.round_number, number, staked, paid, self.balance)
        self.spins.append(record)
        self.round_number += 1
        self.betting_open = True
        self.opened_at = self.clock.time()
        if self.on_spin is not None:
            self.on_spin(self, record)

    @staticmethod
    def _return_factor(spot: Spot, number: int) -> int:
        if spot[0] == "split":
            return SPLIT_RETURN if number in spot[1:] else 0
        return BLACK_RETURN if number in BLACK_NUMBERS else 0

    # Reading the table ---------------------------------------------------

    def result(self, i: int) -> int:
        """The winning number of the i-th latest spin (1: the latest)."""
        if isinstance(i, bool) or not isinstance(i, int) or i < 1:
            raise ValueError(f"result position must be a whole number from 1, not {i!r}")
        if i > min(len(self.history), self.shown_results):
            raise TableError(f"the table shows only its last {self.shown_results} results, not result {i}")
        return self.history[-i]

    def keep_results_as_reference(self) -> None:
        self.reference_length = len(self.history)

    def has_new_result(self) -> bool:
        return len(self.history) != self.reference_length

    def is_light(self) -> bool:
        """Reading the screen takes a moment; the table is light until its set time has passed."""
        if self.clock.time() < self.light_until:
            self.clock.sleep(0.5)
            return True
        return False

    def chips(self, currency: str) -> list[Money]:
        try:
            values = self.currency_chips[currency]
        except (KeyError, TypeError):
            raise TableError(f"the table offers no chips in the currency {currency!r}") from None
        return [as_host_number(Decimal(value)) for value in values]

    # Chips and bets --------------------------------------------------------

    def combination(self, currency: str, amount: Amount) -> dict[Money, int]:
        """Whole counts of the table's chips that make `amount` exactly, with the fewest chips.

        The counts are mapped from the chip values largest first."""
        target = exact(amount)
        if target <= 0:
            raise TableError(f"a stake must be positive, not {amount!r}")
        chips = sorted((Decimal(value) for value in self.currency_chips_or_error(currency)), reverse=True)
        unit = _common_unit(chips)
        chip_units = [int(chip / unit) for chip in chips]
        # Every sum of chips is a whole number of the finest chip's unit.
        counts = _fewest_chips(int(target / unit), chip_units) if target % unit == 0 else None
        if counts is None:
            shown = ", ".join(str(chip) for chip in sorted(chips))
            raise TableError(f"{amount!r} {currency} cannot be made from the chips {shown}")
        return {as_host_number(chip): count for chip, count in zip(chips, counts) if count}

    def currency_chips_or_error(self, currency: str) -> Sequence[str]:
        self.chips(currency)
        return self.currency_chips[currency]

    def select_chip(self, currency: str, value: Amount) -> None:
        chip = exact(value)
        if chip not in {Decimal(v) for v in self.currency_chips_or_error(currency)}:
            raise TableError(f"the table has no chip of {value!r} {currency}")
        self.selected_chip = chip

    def place_on_split(self, n: int, m: int) -> None:
        if not is_split(n, m):
            raise TableError(f"there is no split of {n} and {m} on the layout")
        self._place(("split", n, m))

    def place_on_black(self) -> None:
        self._place(("black",))

    def _place(self, spot: Spot) -> None:
        if self.selected_chip is None:
            raise TableError("no chip is selected")
        self._put_down([(spot, self.selected_chip)])

    def _put_down(self, chips: Sequence[tuple[Spot, Decimal]]) -> None:
        if not chips:
            return
        if not self.betting_open:
            raise TableError("betting is closed")
        added: dict[Spot, Decimal] = {}
        for spot, chip in chips:
            added[spot] = added.get(spot, Decimal(0)) + chip
        for spot, extra in added.items():
            if self.stake_on(spot) + extra > self._limit(spot):
                raise TableError(f"the stake on {spot} would exceed the table's limit of {self._limit(spot)}")
        total = sum((chip for _, chip in chips), Decimal(0))
        if total > self.balance:
            raise TableError(f"the balance {self.balance} does not cover chips of {total}")
        for spot, chip in chips:
            self.layout.append((spot, chip))
            self.balance -= chip
            self.ledger.append(LedgerEntry("chip", spot, -chip, self.round_number))

    def _limit(self, spot: Spot) -> Decimal:
        return self.limits.split if spot[0] == "split" else self.limits.black

    def stake_on(self, spot: Spot) -> Decimal:
        return sum((chip for placed, chip in self.layout if placed == spot), Decimal(0))

    def stake_on_layout(self) -> Decimal:
        return sum((chip for _, chip in self.layout), Decimal(0))

    def undo(self) -> None:
        """Takes the last chip back; nothing happens on an empty layout."""
        if not self.layout:
            return
        if not self.betting_open:
            raise TableError("betting is closed")
        spot, chip = self.layout.pop()
        self.balance += chip
        self.ledger.append(LedgerEntry("undo", spot, chip, self.round_number))

    def repeat(self) -> None:
        """Puts the bet of the last spin that had one back on the layout."""
        self._put_down(list(self.previous_bet))

    def double(self) -> None:
        """Doubles every chip on the layout."""
        self._put_down(list(self.layout))

    def book_balance(self) -> Decimal:
        """The balance recomputed from the ledger alone: opening balance, chips, undos, payouts."""
        return self.opening_balance + sum((entry.amount for entry in self.ledger), Decimal(0))


def _common_unit(values: Iterable[Decimal]) -> Decimal:
    """The largest power-of-ten fraction that measures every value exactly."""
    exponent = 0
    for value in values:
        places = value.normalize().as_tuple().exponent
        assert isinstance(places, int), value  # finite: chips() has made host numbers of every chip
        exponent = min(exponent, places)
    return Decimal(1).scaleb(exponent)


def _fewest_chips(target: int, chip_units: Sequence[int]) -> Optional[list[int]]:
    """Counts per chip (same order) summing exactly to target with the fewest chips, or None.

    A full search up to SEARCH_LIMIT units (a series such as 1, 3, 4 makes
    largest-first take more chips than needed); largest first beyond it."""
    if target > SEARCH_LIMIT:
        counts: list[int] = []
        rest = target
        for unit in chip_units:
            counts.append(rest // unit)
            rest -= counts[-1] * unit
        return counts if rest == 0 else None
    best: list[Optional[int]] = [0] + [None] * target
    last_chip = [0] * (target + 1)
    for amount in range(1, target + 1):
        for index, unit in enumerate(chip_units):
            before = best[amount - unit] if unit <= amount else None
            if before is not None:
                here = best[amount]
                if here is None or before + 1 < here:
                    best[amount] = before + 1
                    last_chip[amount] = index
    if best[target] is None:
        return None
    counts = [0] * len(chip_units)
    amount = target
    while amount:
        index = last_chip[amount]
        counts[index] += 1
        amount -= chip_units[index]
    return counts
