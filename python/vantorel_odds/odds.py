"""The exact odds of one run under either rule set, and the base-unit search."""

from __future__ import annotations

import math
import os
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Literal, Optional, Union

from vantorel_odds import _solver
from vantorel_odds.table import DEFAULT_SPLITS as DEFAULT_SPLITS
from vantorel_odds.table import MONEY_LIMIT as MONEY_LIMIT
from vantorel_odds.table import SIMULATED_TABLE_CHIPS as SIMULATED_TABLE_CHIPS
from vantorel_odds.table import Money as Money
from vantorel_odds.table import Split as Split
from vantorel_odds.table import read_split_text

Rules = Literal["live", "planning"]

LIVE_OUTCOMES: tuple[str, ...] = ("Won", "Lost", "Tied", "Table Limit")
PLANNING_OUTCOMES: tuple[Optional[str], ...] = ("yes", "no", None)
# States the chain may have before a solve is refused: a few hundred megabytes at most.
DEFAULT_STATE_BUDGET = 20_000_000
# The solver counts misses to wait for in 32 bits and states in 64.
WAIT_LIMIT = 2**32 - 1
STATE_BUDGET_LIMIT = 2**64 - 1
# Working memory a planning solve may hold (its levels, exits and tables): enough
# for every chain of the simulated table's chips at the default run and far beyond.
DEFAULT_MEMORY_LIMIT = 512 * 2**20
MEMORY_LIMIT_LIMIT = 2**64 - 1
# Threads of one planning solve, at most.
WORKERS_LIMIT = 1024
WHEEL_NUMBERS = 37


@dataclass(frozen=True, repr=False)
class Odds:
    """The exact odds of one run.

    `outcomes` maps each outcome ("Won", "Lost", "Tied", "Table Limit" for a live
    run; "yes", "no", None for a simulated one) to its probability;
    `final_balance` maps each final balance to its probability. Expected spins
    count the spins watched while waiting for misses as well as those bet on.
    `states` is the number of states between two spins that the run can pass
    through; `memory_bytes` the solver's working memory at its largest. The
    repr gives the run, its outcomes, the expected profit and spins and the
    number of final balances (the distribution itself is on the attribute).
    """

    rules: Rules
    base_unit: Money
    initial_balance: float
    goal: Money
    max_loss: Money
    outcomes: dict[Optional[str], float]
    expected_bets: float
    expected_spins: float
    expected_balance: float
    expected_profit: float
    profit_sd: float
    final_balance: dict[float, float]
    states: int
    memory_bytes: int

    def __repr__(self) -> str:
        return (
            f"Odds(rules={self.rules!r}, base_unit={self.base_unit!r}, initial_balance={self.initial_balance!r}, "
            f"goal={self.goal!r}, max_loss={self.max_loss!r}, outcomes={self.outcomes!r}, "
            f"expected_profit={self.expected_profit!r}, expected_spins={self.expected_spins!r}, "
            f"final_balance=<{len(self.final_balance)} balances>)"
        )

    @property
    def success(self) -> float:
        """The probability of reaching the goal ("Won" or "yes")."""
        return self.outcomes["Won" if self.rules == "live" else "yes"]


@dataclass(frozen=True)
class Candidate:
    """One candidate base unit of a search: its odds and its score.

    The score is the chance of reaching the goal; under the planning rules a
    candidate above the goal, the balance or the loss limit scores 0.0, as in
    the module's own search. A candidate whose chain was beyond the state
    budget (in a search told to go on) has no odds and no score, and
    `out_of_reach` says why."""

    base_unit: Money
    odds: Optional[Odds]
    score: Optional[float]
    out_of_reach: Optional[str] = None


@dataclass(frozen=True)
class BaseUnitSearch:
    """Every candidate's odds, and the first one with the highest score.

    `complete` is False when some candidate was out of reach: `best` is then
    the best of those solved only."""

    best: Candidate
    candidates: tuple[Candidate, ...]
    complete: bool = True


def checked_money(name: str, value: object, *, minimum: Optional[Money] = None) -> Money:
    """An amount argument once it is a finite int or float within ±MONEY_LIMIT (and at least `minimum` when given).

    The one money check of the package's solvers: TypeError or ValueError naming the argument."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be an int or a float, not {type(value).__name__}")
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number, not {value!r}")
    if abs(value) > MONEY_LIMIT:
        raise ValueError(f"{name} must be within ±{MONEY_LIMIT:g}, not {value!r}")
    if minimum is not None and value < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {value!r}")
    return value


def checked_base_unit(value: object) -> Money:
    """A base unit (or a chip) once it is an amount above 0."""
    base_unit = checked_money("base_unit", value)
    if base_unit <= 0:
        raise ValueError(f"base_unit must be above 0 (a stake of 0 never ends a run), not {value!r}")
    return base_unit


def checked_run(
    base_unit: object, initial_balance: object, goal: object, max_loss: object
) -> tuple[Money, Money, Money, Money]:
    """The four amounts of a run, each checked: a base unit above 0, and three amounts."""
    return (
        checked_base_unit(base_unit),
        checked_money("initial_balance", initial_balance),
        checked_money("goal", goal),
        checked_money("max_loss", max_loss),
    )


def checked_room(initial_balance: Money, max_loss: Money) -> Money:
    """The loss limit of a table, once it is within the balance: the room a run may lose is what the player has.

    A limit above the balance would let a live run stake money below a balance
    of 0, which the table refuses (and the ceiling, capped at the balance,
    could then be beaten)."""
    if max_loss > initial_balance:
        raise ValueError(
            f"max_loss must be at most initial_balance, {initial_balance!r} (no stake goes below a balance of 0), "
            f"not {max_loss!r}"
        )
    return max_loss


def checked_count(name: str, value: object, minimum: int, maximum: int) -> int:
    """A count argument once it is an int from `minimum` to `maximum`; TypeError or ValueError naming it."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {value!r}")
    if value > maximum:
        shown = repr(value) if value.bit_length() <= 128 else f"an int of {value.bit_length()} bits"
        raise ValueError(f"{name} must be at most {maximum}, not {shown}")
    return value


def parse_splits(splits: Union[None, str, Iterable[Sequence[int]]]) -> tuple[Split, ...]:
    """The split list as the live run plays it.

    None, "" and " " give the default list; other text is read as the strategy
    form's split text ("(1,2),(5,8)"); a sequence of pairs of ints is taken as
    it is. Numbers off the wheel are allowed (they never come up)."""
    if splits is None:
        return DEFAULT_SPLITS
    if isinstance(splits, str):
        if splits in ("", " "):
            return DEFAULT_SPLITS
        return parse_splits(read_split_text(splits))
    if isinstance(splits, (bytes, bytearray)) or not isinstance(splits, Iterable):
        raise TypeError(f"splits must be split text or a sequence of pairs, not {type(splits).__name__}")
    pairs = []
    for pair in splits:
        if isinstance(pair, (str, bytes)) or not isinstance(pair, Sequence) or len(pair) != 2:
            raise TypeError(f"every split must be a pair of two numbers, not {pair!r}")
        for number in pair:
            if isinstance(number, bool) or not isinstance(number, int):
                raise TypeError(f"split numbers must be ints, not {number!r} in {tuple(pair)!r}")
        pairs.append((pair[0], pair[1]))
    if not pairs:
        raise ValueError("the split list is empty: the live run cannot place a bet")
    return tuple(pairs)


def _holders(splits: Sequence[Split]) -> tuple[int, ...]:
    """How many splits hold each wheel number (a number held twice pays twice)."""
    counts = [0] * WHEEL_NUMBERS
    for pair in splits:
        for number in pair:
            if 0 <= number < WHEEL_NUMBERS:
                counts[number] += 1
    return tuple(counts)


def odds_of(rules: Rules, solved: _solver.Solution, base_unit: Money, goal: Money, max_loss: Money) -> Odds:
    initial = solved["initial_balance"]
    return Odds(
        rules=rules,
        base_unit=base_unit,
        initial_balance=initial,
        goal=goal,
        max_loss=max_loss,
        outcomes=solved["outcomes"],
        expected_bets=solved["expected_bets"],
        expected_spins=solved["expected_bets"] + solved["waiting_spins"],
        expected_balance=solved["expected_balance"],
        expected_profit=solved["expected_balance"] - initial,
        profit_sd=solved["profit_sd"],
        final_balance=solved["final_balance"],
        states=solved["states"],
        memory_bytes=solved["bytes"],
    )


def usable_cores() -> int:
    """The processors this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


def planning_odds(
    base_unit: Money,
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    *,
    workers: Optional[int] = None,
    memory_limit: int = DEFAULT_MEMORY_LIMIT,
    state_budget: Optional[int] = None,
) -> Odds:
    """The exact odds of one `Vantorel_Simulator` run with these arguments.

    The chain is swept high-water mark by high-water mark on `workers`
    threads (None: the processors this process may use); the answer is the
    same to the last bit for any number. Its working memory is two levels of
    states per thread and the exits of the marks in hand, not the whole chain.
    Raises StateBudgetError when the solve would need more than `memory_limit`
    bytes (it uses fewer threads first where that is enough), or when the run
    can pass through more than `state_budget` states (None: no such bound).
    A `max_loss` above `initial_balance` is taken as the module takes it: the
    simulated run then plays on below a balance of 0."""
    base_unit, initial_balance, goal, max_loss = checked_run(base_unit, initial_balance, goal, max_loss)
    workers = usable_cores() if workers is None else checked_count("workers", workers, 1, WORKERS_LIMIT)
    workers = min(workers, WORKERS_LIMIT)
    memory_limit = checked_count("memory_limit", memory_limit, 1, MEMORY_LIMIT_LIMIT)
    state_budget = (
        STATE_BUDGET_LIMIT
        if state_budget is None
        else checked_count("state_budget", state_budget, 1, STATE_BUDGET_LIMIT)
    )
    if round(13 * base_unit, 2) == 0:
        raise ValueError(f"the base stake round(13 * {base_unit!r}, 2) is 0: such a run never ends")
    solved = _solver.planning(
        base_unit,
        initial_balance,
        goal,
        max_loss,
        state_budget=state_budget,
        memory_limit=memory_limit,
        workers=workers,
    )
    return odds_of("planning", solved, base_unit, goal, max_loss)


def checked_live_run(
    base_unit: Money,
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    splits: Union[None, str, Iterable[Sequence[int]]],
    split_limit: Optional[Money],
    wait: int,
    state_budget: int,
) -> tuple[Money, Money, Money, Money, tuple[int, ...], int, float, int, int]:
    """The arguments of a live run checked, as the solver takes them (holders and len(splits) for the splits)."""
    base_unit, initial_balance, goal, max_loss = checked_run(base_unit, initial_balance, goal, max_loss)
    max_loss = checked_room(initial_balance, max_loss)
    pairs = parse_splits(splits)
    limit = math.inf if split_limit is None else checked_money("split_limit", split_limit, minimum=0)
    wait = checked_count("wait", wait, 0, WAIT_LIMIT)
    state_budget = checked_count("state_budget", state_budget, 1, STATE_BUDGET_LIMIT)
    holders = _holders(pairs)
    if wait > 0 and all(holders):
        raise ValueError("every wheel number is on a split: waiting for misses would never end")
    return base_unit, initial_balance, goal, max_loss, holders, len(pairs), float(limit), wait, state_budget


def live_odds(
    base_unit: Money,
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    *,
    splits: Union[None, str, Iterable[Sequence[int]]] = None,
    split_limit: Optional[Money] = None,
    wait: int = 0,
    state_budget: int = DEFAULT_STATE_BUDGET,
) -> Odds:
    """The exact odds of one `Vantorel_Strategy` run at a table with a fair wheel.

    `splits` is the split list (default: the strategy's 13), `split_limit` the
    table's limit on one split (None: no limit), `wait` the misses in a row the
    run waits for before each fresh progression; waiting changes no
    probability, only the expected spins. The first wait reads the table's
    shown results, so `wait` should not exceed the results a table shows.
    `max_loss` is at most `initial_balance` (ValueError else): the run stakes
    only the money the player has, as `ceiling` assumes. Raises
    StateBudgetError when the chain has more than `state_budget` states."""
    arguments = checked_live_run(base_unit, initial_balance, goal, max_loss, splits, split_limit, wait, state_budget)
    solved = _solver.live(*arguments)
    return odds_of("live", solved, arguments[0], arguments[2], arguments[3])


def best_base_unit(
    candidates: Iterable[Money],
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    *,
    rules: Rules = "live",
    splits: Union[None, str, Iterable[Sequence[int]]] = None,
    split_limit: Optional[Money] = None,
    wait: int = 0,
    state_budget: Optional[int] = None,
    workers: Optional[int] = None,
    memory_limit: int = DEFAULT_MEMORY_LIMIT,
    skip_out_of_reach: bool = False,
) -> BaseUnitSearch:
    """The candidate with the best exact chance of reaching the goal, with every candidate's odds.

    Ties go to the earlier candidate. Under the planning rules a candidate
    above the goal, the balance or the loss limit scores 0.0, as in
    `Vantorel_Optimal_Base_Unit`, whose answer this is without its noise.
    `state_budget` bounds the states of a candidate's run (None: the live
    rules' DEFAULT_STATE_BUDGET, no bound under the planning rules, which are
    bounded by `memory_limit` and solved on `workers` threads as in
    `planning_odds`). A candidate beyond a limit raises StateBudgetError, or with
    `skip_out_of_reach` is kept without odds and the search is marked incomplete."""
    if rules not in ("live", "planning"):
        raise ValueError(f"rules must be 'live' or 'planning', not {rules!r}")
    scored = []
    for base_unit in candidates:
        try:
            if rules == "live":
                odds = live_odds(
                    base_unit,
                    initial_balance,
                    goal,
                    max_loss,
                    splits=splits,
                    split_limit=split_limit,
                    wait=wait,
                    state_budget=DEFAULT_STATE_BUDGET if state_budget is None else state_budget,
                )
                score = odds.success
            else:
                odds = planning_odds(
                    base_unit,
                    initial_balance,
                    goal,
                    max_loss,
                    workers=workers,
                    memory_limit=memory_limit,
                    state_budget=state_budget,
                )
                fits = base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss
                score = odds.success if fits else 0.0
        except _solver.StateBudgetError as error:
            if not skip_out_of_reach:
                raise
            scored.append(Candidate(base_unit=base_unit, odds=None, score=None, out_of_reach=str(error)))
            continue
        scored.append(Candidate(base_unit=base_unit, odds=odds, score=score))
    if not scored:
        raise ValueError("no candidate base units were given")
    solved = [candidate for candidate in scored if candidate.score is not None]
    if not solved:
        raise _solver.StateBudgetError("every candidate is beyond the limits: " + (scored[0].out_of_reach or ""))
    best = max(solved, key=lambda candidate: candidate.score or 0.0)  # max keeps the first of equal scores
    return BaseUnitSearch(best=best, candidates=tuple(scored), complete=len(solved) == len(scored))
