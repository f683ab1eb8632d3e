"""The simulated single-zero roulette table behind the stand-in host.

The table is driven only by the calls a player (the strategy, through
Kestrava) makes: asking whether betting is open waits for the next round to
open, asking whether betting has closed waits for the round to close and sets
the wheel spinning. All money is kept in exact decimals, so the table's own
book (its balance, the chips on the layout, the payouts) can be checked to the
cent against the player's book.
"""

import random
import time as real_time
from dataclasses import dataclass, field
from decimal import Decimal

RED_NUMBERS = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
BLACK_NUMBERS = frozenset(range(1, 37)) - RED_NUMBERS

# A split pays 17 to 1 and black 1 to 1; the stake comes back with the win.
SPLIT_RETURN = 18
BLACK_RETURN = 2

# Chip values offered per currency, smallest first, as the table shows them.
CHIPS_BY_CURRENCY = {
    "EUR": ("0.1", "0.5", "1", "5", "25", "100"),
    "USD": ("0.1", "0.5", "1", "5", "25", "100"),
    "GBP": ("0.1", "0.5", "1", "5", "25", "100"),
    "CAD": ("0.2", "1", "5", "25", "100"),
    "SEK": ("1", "5", "10", "50", "250", "1000"),
}

# Stakes up to this many of the finest chip get the exact fewest-chips search.
SEARCH_LIMIT = 200_000


class TableError(Exception):
    """A table action the simulated table refuses (a real table would not accept it either)."""


def exact(value):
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


def as_host_number(amount):
    """A decimal in the form the host hands numbers out: an int when whole, else a float."""
    if amount == amount.to_integral_value():
        return int(amount)
    return float(amount)


def is_split(n, m):
    """True if n and m are neighbours on the single-zero layout (0 borders 1, 2 and 3)."""
    low, high = sorted((n, m))
    if low == 0:
        return high in (1, 2, 3)
    if not 1 <= low <= 36 or not 1 <= high <= 36:
        return False
    same_row = (low - 1) // 3 == (high - 1) // 3
    return (high - low == 1 and same_row) or high - low == 3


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

    def __init__(self, start=1_790_000_000.0, patience=600.0):
        self.now = float(start)
        self.patience = patience
        self._unread = None  # seconds slept since the first sleep after the clock was last read

    def time(self):
        self._unread = None
        return self.now

    def sleep(self, seconds):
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

    def as_list(self):
        return [as_host_number(self.straight), as_host_number(self.split), as_host_number(self.black)]


@dataclass
class LedgerEntry:
    """One movement of the player's money at the table."""

    kind: str  # "chip", "undo", "payout"
    spot: tuple  # ("split", n, m) or ("black",)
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
    """One single-zero table with a seedable wheel and its own book of the player's money."""

    balance: Decimal
    currency_chips: dict = field(default_factory=lambda: dict(CHIPS_BY_CURRENCY))
    limits: TableLimits = field(default_factory=TableLimits)
    seed: object = None
    clock: object = real_time
    betting_seconds: float = 15.0
    spin_seconds: float = 10.0
    shown_results: int = 500
    light_seconds: float = 0.0
    on_spin: object = None

    def __post_init__(self):
        self.balance = exact(self.balance)
        self.opening_balance = self.balance
        self.wheel = random.Random(self.seed)
        self.history = [self.wheel.randrange(37) for _ in range(self.shown_results)]
        self.layout = []  # (spot, chip) in the order placed
        self.previous_bet = []  # the layout as it was when betting last closed with chips on it
        self.selected_chip = None
        self.ledger = []
        self.spins = []
        self.round_number = 1
        self.betting_open = True
        self.opened_at = self.clock.time()
        self.light_until = self.opened_at + self.light_seconds
        self.reference_length = len(self.history)
        self.muted = False
        self.spoken = []

    # Betting round -------------------------------------------------------

    def wait_until_open(self):
        """Waits for betting to open (the previous spin's result is then shown)."""
        if not self.betting_open:
            self._wait_until(self.closed_at + self.spin_seconds)
            self._publish_result()
        return True

    def wait_until_closed(self):
        """Waits for betting to close; the wheel spins with what is on the layout then."""
        if self.betting_open:
            self._wait_until(self.opened_at + self.betting_seconds)
            self.betting_open = False
            self.closed_at = self.clock.time()
        return True

    def _wait_until(self, moment):
        remaining = moment - self.clock.time()
        if remaining > 0:
            self.clock.sleep(remaining)

    def _publish_result(self):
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
    def _return_factor(spot, number):
        if spot[0] == "split":
            return SPLIT_RETURN if number in spot[1:] else 0
        return BLACK_RETURN if number in BLACK_NUMBERS else 0

    # Reading the table ---------------------------------------------------

    def result(self, i):
        """The winning number of the i-th latest spin (1: the latest)."""
        if isinstance(i, bool) or not isinstance(i, int) or i < 1:
            raise ValueError(f"result position must be a whole number from 1, not {i!r}")
        if i > min(len(self.history), self.shown_results):
            raise TableError(f"the table shows only its last {self.shown_results} results, not result {i}")
        return self.history[-i]

    def keep_results_as_reference(self):
        self.reference_length = len(self.history)

    def has_new_result(self):
        return len(self.history) != self.reference_length

    def is_light(self):
        """Reading the screen takes a moment; the table is light until its set time has passed."""
        if self.clock.time() < self.light_until:
            self.clock.sleep(0.5)
            return True
        return False

    def chips(self, currency):
        try:
            values = self.currency_chips[currency]
        except (KeyError, TypeError):
            raise TableError(f"the table offers no chips in the currency {currency!r}") from None
        return [as_host_number(Decimal(value)) for value in values]

    # Chips and bets --------------------------------------------------------

    def combination(self, currency, amount):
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

    def currency_chips_or_error(self, currency):
        self.chips(currency)
        return self.currency_chips[currency]

    def select_chip(self, currency, value):
        chip = exact(value)
        if chip not in {Decimal(v) for v in self.currency_chips_or_error(currency)}:
            raise TableError(f"the table has no chip of {value!r} {currency}")
        self.selected_chip = chip

    def place_on_split(self, n, m):
        if not is_split(n, m):
            raise TableError(f"there is no split of {n} and {m} on the layout")
        self._place(("split", n, m))

    def place_on_black(self):
        self._place(("black",))

    def _place(self, spot):
        if self.selected_chip is None:
            raise TableError("no chip is selected")
        self._put_down([(spot, self.selected_chip)])

    def _put_down(self, chips):
        if not chips:
            return
        if not self.betting_open:
            raise TableError("betting is closed")
        added = {}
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

    def _limit(self, spot):
        return self.limits.split if spot[0] == "split" else self.limits.black

    def stake_on(self, spot):
        return sum((chip for placed, chip in self.layout if placed == spot), Decimal(0))

    def stake_on_layout(self):
        return sum((chip for _, chip in self.layout), Decimal(0))

    def undo(self):
        """Takes the last chip back; nothing happens on an empty layout."""
        if not self.layout:
            return
        if not self.betting_open:
            raise TableError("betting is closed")
        spot, chip = self.layout.pop()
        self.balance += chip
        self.ledger.append(LedgerEntry("undo", spot, chip, self.round_number))

    def repeat(self):
        """Puts the bet of the last spin that had one back on the layout."""
        self._put_down(list(self.previous_bet))

    def double(self):
        """Doubles every chip on the layout."""
        self._put_down(list(self.layout))

    def book_balance(self):
        """The balance recomputed from the ledger alone: opening balance, chips, undos, payouts."""
        return self.opening_balance + sum((entry.amount for entry in self.ledger), Decimal(0))


def _common_unit(values):
    """The largest power-of-ten fraction that measures every value exactly."""
    exponent = min(min(value.normalize().as_tuple().exponent for value in values), 0)
    return Decimal(1).scaleb(exponent)


def _fewest_chips(target, chip_units):
    """Counts per chip (same order) summing exactly to target with the fewest chips, or None.

    A full search up to SEARCH_LIMIT units (a series such as 1, 3, 4 makes
    largest-first take more chips than needed); largest first beyond it."""
    if target > SEARCH_LIMIT:
        counts, rest = [], target
        for unit in chip_units:
            counts.append(rest // unit)
            rest -= counts[-1] * unit
        return counts if rest == 0 else None
    best = [0] + [None] * target
    last_chip = [None] * (target + 1)
    for amount in range(1, target + 1):
        for index, unit in enumerate(chip_units):
            if unit <= amount and best[amount - unit] is not None:
                if best[amount] is None or best[amount - unit] + 1 < best[amount]:
                    best[amount] = best[amount - unit] + 1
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
