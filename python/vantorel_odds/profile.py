"""The whole of a live run, not only its end: how long it lasts, how low its balance falls, how big a stake it books.

`run_profile` gives four exact distributions of one `Vantorel_Strategy` run,
solved on the chain of `live_odds` with the run's own arithmetic:

- `bets`: the stakes the run books;
- `spins`: the spins it plays, the spins watched while waiting for misses
  included (the waiting model of `Odds.expected_spins`: the first wait reads
  the table's shown results, every later one starts at the win just read);
- `lowest_balance`: the least of the initial balance and every balance right
  after a stake is booked;
- `largest_stake`: the largest stake booked (the whole bet on the table,
  every split together), 0 when none is.

How they are solved. The chain's transient states are the balances at which
a fresh progression begins; from each, the progression is a fixed ladder of
stakes (the stake after k losses depends on k alone) whose booked balances
only fall and whose stakes only grow as it goes deeper. The lowest balance
of a run is at least x exactly when no progression books below x, and the
largest stake is at most v exactly when none books a stake above v: each is a
cut of every ladder at a depth fixed by its fresh balance, so one absorption
probability of the cut chain (a booking at the cut is an absorbing failure)
gives the cumulative chance at each value, one solve per value the run can
book. The counts are absorption times: the chain is evolved one stake at a
time, and spin by spin with a chain of streak lengths beside each fresh
balance for the waiting (the sum of the waits before each fresh progression),
until what is left is below 1e-15, kept as the distribution's `tail`. As a
progression starts `wait` spins at the soonest after its fresh balance is
reached, the spins are pushed along the ladders four at a time (two for a
wait of 1 or 2), every ladder read once for them all.

What it costs: the cut solves grow with the values the lowest balance can
take times the chain's size; the evolutions with the steps to the tail (some
35 expected counts) times the chain's size, the spins' far more than the
stakes' when the run waits (at wait 3 the default splits wait some 53 spins
before each fresh progression, so the spins take nearly all of the time).
The spins, the stakes and each cut chain are jobs of their own: a profile of
more than some 2e8 multiply-adds runs them side by side on `workers` threads,
longest first, each writing only its own answer (the same to the last bit
for any number of threads); the spins are one job, so they set the time of
a profile that waits. The work is estimated before any is done and a
run beyond `work_budget` multiply-adds is refused at once with
StateBudgetError and its figures, as a chain beyond `state_budget` states is.
Every probability is within 1e-12 of the chain's own.
"""

from __future__ import annotations

import bisect
import math
from array import array
from collections.abc import Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Optional, Union

from vantorel_odds import _solver
from vantorel_odds.odds import (
    DEFAULT_STATE_BUDGET,
    WORKERS_LIMIT,
    Money,
    Odds,
    checked_count,
    checked_live_run,
    odds_of,
    usable_cores,
)

# Multiply-adds a profile may take: some seconds of one processor.
DEFAULT_WORK_BUDGET = 1e10
# The counts' distributions go on until what is left is below this.
TAIL_LIMIT = 1e-15
# A quantile within this of what the mapping holds is its last value: the sums are off by rounding.
_QUANTILE_SLACK = 1e-12


def _compensated_sums(values: Iterable[float]) -> list[float]:
    """The running sums, each within a rounding of the exact one however long the list (Neumaier)."""
    sums = []
    total = 0.0
    carry = 0.0
    for value in values:
        step = total + value
        if abs(total) >= abs(value):
            carry += (total - step) + value
        else:
            carry += (value - step) + total
        total = step
        sums.append(total + carry)
    return sums


class _CountChances(Mapping[float, float]):
    """P(count = c) for each count c whose chance is above 0, ascending: a mapping read off the solver's array
    of the chances of every count from 0, with the running sums of the chances beside it.

    A count's distribution can run to hundreds of thousands of counts (the spins of a small chip): as
    arrays of doubles it takes 16 bytes a count, where a dict of Python floats took some ten times more,
    and `Distribution.cdf` and `quantile` search the sums without building anything."""

    __slots__ = ("_chances", "_at_most", "_size")

    def __init__(self, chances: bytes, at_most: bytes) -> None:
        self._chances = array("d")
        self._chances.frombytes(chances)
        self._at_most = array("d")
        self._at_most.frombytes(at_most)
        end = len(self._chances)
        while end > 0 and self._chances[end - 1] == 0.0:
            end -= 1
        del self._chances[end:]
        del self._at_most[end:]
        self._size = end - self._chances.count(0.0)

    def __getitem__(self, count: float) -> float:
        if isinstance(count, float) and count.is_integer():
            count = int(count)
        if isinstance(count, int) and 0 <= count < len(self._chances) and self._chances[count] > 0.0:
            return self._chances[count]
        raise KeyError(count)

    def __iter__(self) -> Iterator[float]:
        return (count for count, p in enumerate(self._chances) if p > 0.0)

    def __len__(self) -> int:
        return self._size

    def __eq__(self, other: object) -> bool:
        if isinstance(other, _CountChances):
            return self._chances == other._chances
        return super().__eq__(other)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"<the chances of {self._size} counts from 0 to {len(self._chances) - 1}>"

    def search(self) -> tuple[Sequence[float], Sequence[float]]:
        """Every count from 0 to the last of a chance, and P(count <= c) for each: what cdf and quantile search."""
        return range(len(self._chances)), self._at_most


@dataclass(frozen=True)
class Distribution:
    """The exact distribution of one quantity of a run.

    `probabilities` maps each value the quantity can take to its probability,
    in ascending order of value; for a count it goes up to where what is left
    is below 1e-15, and that rest is `tail` (0 for the extremes). `mean` is
    the quantity's expected value (for the counts the chain's own, tail
    included). `cdf(x)` is the probability of a value at most x, and
    `quantile(q)` the least value whose cdf is at least q.

    What they cost: for a count, `probabilities` is read off the solver's
    arrays (16 bytes a count, however many), and `cdf`, `quantile` and a
    lookup take a binary search or one read, never the whole mapping; going
    through the mapping (its items, values or len-long copies) visits every
    count, some hundreds of thousands for the spins of a small chip."""

    probabilities: Mapping[float, float]
    mean: float
    tail: float = 0.0
    _values: Sequence[float] = field(init=False, repr=False, compare=False)
    _cumulative: Sequence[float] = field(init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        if isinstance(self.probabilities, _CountChances):
            values, cumulative = self.probabilities.search()
        else:
            values, cumulative = list(self.probabilities), _compensated_sums(self.probabilities.values())
        object.__setattr__(self, "_values", values)
        object.__setattr__(self, "_cumulative", cumulative)

    def cdf(self, x: float) -> float:
        """The probability of a value at most `x`."""
        if isinstance(x, bool) or not isinstance(x, (int, float)):
            raise TypeError(f"x must be a number, not {type(x).__name__}")
        if math.isnan(x):
            raise ValueError("x must be a number, not nan")
        at = bisect.bisect_right(self._values, x)
        return 0.0 if at == 0 else min(1.0, self._cumulative[at - 1])

    def quantile(self, q: float) -> float:
        """The least value whose cdf is at least `q`, for q in (0, 1]."""
        if isinstance(q, bool) or not isinstance(q, (int, float)):
            raise TypeError(f"q must be a number, not {type(q).__name__}")
        if not 0 < q <= 1:
            raise ValueError(f"q must be above 0 and at most 1, not {q!r}")
        at = bisect.bisect_left(self._cumulative, q)
        if at == len(self._values):
            if q - self._cumulative[-1] > self.tail + _QUANTILE_SLACK:
                raise ValueError(f"q {q!r} is beyond the distribution's values")
            at -= 1
        return self._values[at]


@dataclass(frozen=True, repr=False)
class RunProfile:
    """The odds of a live run and the four distributions of its way there."""

    odds: Odds
    bets: Distribution
    spins: Distribution
    lowest_balance: Distribution
    largest_stake: Distribution
    work: float

    def __repr__(self) -> str:
        return (
            f"RunProfile(odds={self.odds!r}, bets: mean {self.bets.mean:.6g}, spins: mean {self.spins.mean:.6g}, "
            f"lowest_balance: {len(self.lowest_balance.probabilities)} values, "
            f"largest_stake: {len(self.largest_stake.probabilities)} values)"
        )


def _counts(solved: tuple[bytes, bytes, float], mean: float) -> Distribution:
    chances, at_most, tail = solved
    return Distribution(_CountChances(chances, at_most), mean, tail)


def _values(solved: list[tuple[float, float]]) -> Distribution:
    probabilities: dict[float, float] = dict(solved)
    mean = math.fsum(value * p for value, p in solved)
    return Distribution(probabilities, mean)


def run_profile(
    base_unit: Money,
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    *,
    splits: Union[None, str, Iterable[Sequence[int]]] = None,
    split_limit: Optional[Money] = 200,
    wait: int = 0,
    state_budget: int = DEFAULT_STATE_BUDGET,
    work_budget: float = DEFAULT_WORK_BUDGET,
    workers: Optional[int] = None,
) -> RunProfile:
    """The exact distributions of one live run's stakes, spins, lowest balance and largest stake.

    The arguments and their checks are those of `live_odds` (here the split
    limit is the simulated table's 200 unless given; None: no limit), and
    `odds` is what `live_odds` gives for them. `work_budget` bounds the
    multiply-adds the four distributions may take (estimated before any is
    done); beyond it, or beyond `state_budget` states, StateBudgetError is
    raised at once. The cut chains and the spins are solved on `workers`
    threads (None: the processors this process may use); the answer is the
    same to the last bit for any number. The method and its costs: see the
    module's text."""
    arguments = checked_live_run(base_unit, initial_balance, goal, max_loss, splits, split_limit, wait, state_budget)
    if isinstance(work_budget, bool) or not isinstance(work_budget, (int, float)):
        raise TypeError(f"work_budget must be a number, not {type(work_budget).__name__}")
    if not work_budget > 0:
        raise ValueError(f"work_budget must be above 0, not {work_budget!r}")
    workers = (
        min(usable_cores(), WORKERS_LIMIT) if workers is None else checked_count("workers", workers, 1, WORKERS_LIMIT)
    )
    # The profile first: one beyond its budget is refused before the live solve is made, and the refusal's
    # traceback holds no solved chain (CPython 3.11 keeps the last one's frame alive).
    solved = _solver.profile(*arguments, float(work_budget), workers)
    odds = odds_of("live", _solver.live(*arguments), arguments[0], arguments[2], arguments[3])
    return RunProfile(
        odds=odds,
        bets=_counts(solved["bets"], odds.expected_bets),
        spins=_counts(solved["spins"], odds.expected_spins),
        lowest_balance=_values(solved["lowest_balance"]),
        largest_stake=_values(solved["largest_stake"]),
        work=solved["work"],
    )
