"""The player's frontier: the best chance any staking plan has, and the strategy's odds over many settings.

`ceiling` gives the best chance over every plan of single bets on the chip
grid (solved exactly by value iteration) beside bold play at even money and
the fair-game bound; `frontier` solves the live run's exact odds for every
goal, loss limit, chip and split list, marks the settings that no other
setting of the same goal beats, and gives each its ceiling.
"""

from __future__ import annotations

import math
import queue
import shutil
import tempfile
import threading
from collections.abc import Callable, Iterable, Sequence
from concurrent.futures import Executor, Future, ThreadPoolExecutor
from dataclasses import dataclass
from fractions import Fraction
from itertools import product
from typing import Any, Optional, Union

from vantorel_odds import _solver
from vantorel_odds.odds import (
    DEFAULT_STATE_BUDGET,
    STATE_BUDGET_LIMIT,
    WAIT_LIMIT,
    WORKERS_LIMIT,
    Odds,
    checked_base_unit,
    checked_count,
    checked_money,
    checked_room,
    checked_run,
    live_odds,
    parse_splits,
    usable_cores,
)
from vantorel_odds.rim import stopping
from vantorel_odds.table import Money, Split, exact

# Grid points a ceiling may have: the work grows with the square of their number.
DEFAULT_GRID_LIMIT = 100_000
# The grid is indexed in 64 bits by the solver.
GRID_LIMIT_LIMIT = 2**62
# Solves (live odds and ceilings) one frontier call makes: its rows are all held at once.
SOLVES_LIMIT = 100_000
SplitList = Union[None, str, Iterable[Sequence[int]]]


@dataclass(frozen=True)
class FirstBet:
    """One move: the bet ("straight", "split", "street", "corner", "six line",
    "dozen or column" or "even money") and the stake on it."""

    bet: str
    stake: Money


@dataclass(frozen=True)
class Ceiling:
    """The best chance of reaching the goal over every plan of single bets.

    `chance` is the best plan's chance; `first_bet` one optimal first move
    (None when no stake is possible); `bold_play` the best chance betting even
    money only (bold play when there is no stake limit); `fair_bound` the
    fair-game bound L / (L + G) that no plan can pass at a wheel that pays
    less than fair. `residual` is the Bellman residual of the solved values
    (below 1e-12), `plan_chance` the chance of the solved plan evaluated on
    its own."""

    chance: float
    first_bet: Optional[FirstBet]
    bold_play: float
    fair_bound: float
    residual: float
    plan_chance: float


@dataclass(frozen=True)
class FrontierRow:
    """One setting of the frontier and its exact live odds.

    `won` is the chance of "Won", `expected_loss` minus the expected profit;
    `optimal` says that no other row of the same goal has a chance of "Won" at
    least as high and an expected loss at most as high, one of them strictly.
    `ceiling` is the best chance of any plan of single bets at this goal, loss
    limit and chip, each bet up to what the row can have on the table in one
    spin: the split limit on each of its splits."""

    base_unit: Money
    goal: Money
    max_loss: Money
    splits: tuple[Split, ...]
    odds: Odds
    won: float
    expected_loss: float
    expected_spins: float
    optimal: bool
    ceiling: float


def _exact(value: Money) -> Fraction:
    """The amount as written: a float by its shortest repr (0.1 is one tenth)."""
    return Fraction(exact(value))


def _as_money(amount: Fraction, like: Money) -> Money:
    return int(amount) if isinstance(like, int) and amount.denominator == 1 else float(amount)


def _grid(
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    chip: Money,
    max_stake: Optional[Money],
    grid_limit: int,
    stakes_at_once: int = 1,
) -> tuple[int, int, int, float]:
    """The checked grid: the start and the goal in whole chips above the floor, the stake cap in chips, the fair bound.

    The cap is `stakes_at_once` times `max_stake`, taken exactly: a live run
    stakes up to its split limit on each of its splits in the same spin."""
    chip, initial_balance, goal, max_loss = checked_run(chip, initial_balance, goal, max_loss)
    grid_limit = checked_count("grid_limit", grid_limit, 1, GRID_LIMIT_LIMIT)
    if goal <= 0:
        raise ValueError(f"goal must be above 0 (a goal of 0 is reached before any bet), not {goal!r}")
    checked_money("max_loss", max_loss, minimum=0)
    checked_money("initial_balance", initial_balance, minimum=0)
    if max_stake is not None:
        max_stake = checked_money("max_stake", max_stake, minimum=0)
    unit = _exact(chip)
    room = min(_exact(max_loss), _exact(initial_balance))  # a stake is never more than the balance either
    start = math.floor(room / unit)
    target = start + math.ceil(_exact(goal) / unit)
    if target + 1 > grid_limit:
        raise ValueError(
            f"the grid from the floor to the goal has {target + 1} points of {chip!r}, more than "
            f"grid_limit {grid_limit}: use a larger chip"
        )
    if target > _solver.CEILING_LARGEST_TARGET:
        raise ValueError(
            f"the grid from the floor to the goal has {target + 1} points of {chip!r}, more than the "
            f"{_solver.CEILING_LARGEST_TARGET + 1} a ceiling is solved on: use a larger chip"
        )
    cap = target if max_stake is None else min(math.floor(stakes_at_once * _exact(max_stake) / unit), target)
    return start, target, cap, float(room / (room + _exact(goal)))


def check_grid(
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    chip: Money,
    max_stake: Optional[Money] = None,
    grid_limit: int = DEFAULT_GRID_LIMIT,
) -> None:
    """The TypeError or ValueError that `ceiling` and `frontier` would raise for these arguments, if any.

    Solves nothing: a command checks its options with it before any work."""
    _grid(initial_balance, goal, max_loss, chip, max_stake, grid_limit)


def ceiling(
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    chip: Money,
    *,
    max_stake: Optional[Money] = None,
    grid_limit: int = DEFAULT_GRID_LIMIT,
) -> Ceiling:
    """The best chance over every staking plan of single bets on a single-zero wheel.

    Each spin the plan stakes a positive multiple of `chip`, never more than
    the balance above the floor `initial_balance - max_loss` (nor the balance
    itself, nor `max_stake` when given), on one bet: straight, split, street,
    corner, six line, dozen or column, or even money. `max_stake` caps that one
    bet; a `frontier` row gives it what its live run can have on the table in
    one spin, the split limit on each of its splits. It succeeds at a balance
    of `initial_balance + goal` or more and fails at a balance with no
    possible stake. A `max_loss` above the balance gives the room the balance
    holds: no plan stakes money below a balance of 0 (`live_odds` and
    `frontier` refuse such a limit). Raises ValueError when the grid of chips
    from the floor to the goal has more than `grid_limit` points."""
    start, target, cap, fair_bound = _grid(initial_balance, goal, max_loss, chip, max_stake, grid_limit)
    chance, bet, stake, residual, plan_chance, _ = _solver.ceiling(start, target, cap, False)
    bold_play = _solver.ceiling(start, target, cap, True)[0]
    first_bet = None if bet is None else FirstBet(bet, _as_money(_exact(chip) * stake, chip))
    return Ceiling(chance, first_bet, bold_play, fair_bound, residual, plan_chance)


def default_split_lists(splits: SplitList = None) -> tuple[tuple[Split, ...], ...]:
    """The player's split list and its first 1, 2, 4 and 8 splits (those shorter than the list)."""
    pairs = parse_splits(splits)
    lists = [pairs] + [pairs[:count] for count in (1, 2, 4, 8) if count < len(pairs)]
    return tuple(lists)


def _amounts(name: str, values: object) -> tuple[Money, ...]:
    if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
        raise TypeError(f"{name} must be a sequence of amounts, not {type(values).__name__}")
    amounts = tuple(checked_money(name, value) for value in values)
    if not amounts:
        raise ValueError(f"{name} is empty: give at least one")
    return amounts


def _live_task(
    base_unit: Money,
    initial_balance: Money,
    goal: Money,
    max_loss: Money,
    splits: tuple[Split, ...],
    split_limit: Optional[Money],
    wait: int,
    state_budget: int,
) -> Odds:
    return live_odds(
        base_unit,
        initial_balance,
        goal,
        max_loss,
        splits=splits,
        split_limit=split_limit,
        wait=wait,
        state_budget=state_budget,
    )


def _ceiling_task(start: int, target: int, cap: int) -> float:
    # The best plan's chance alone: a row needs neither bold play nor the first bet.
    chance: float = _solver.ceiling(start, target, cap, False)[0]
    return chance


def _stoppable(token: stopping.StopToken, task: Callable[..., Any], *arguments: Any) -> Any:
    """One task of a frontier, stopped (KeyboardInterrupt) once the frontier's token is set."""
    with stopping.solving(token):
        return task(*arguments)


def _solve_all(
    calls: Sequence[tuple[Callable[..., Any], tuple[Any, ...]]],
    executor: Optional[Executor],
    workers: Optional[int],
    progress: Optional[Callable[[int, int], None]],
) -> list[Any]:
    """The answers of the calls, in their order, solved on `executor` or on a pool of threads of our own.

    A few calls per worker are out at a time: the rest wait here, not as
    futures, and nothing but those few is left to cancel. When anything goes
    wrong (a solve's error, Ctrl-C or another stop signal in the calling
    thread) the calls not yet begun are cancelled and the running ones told to
    stop: they end at their next check, a few hundredths of a second later,
    whether they run on threads or in a pool's processes of this machine."""
    own_pool = executor is None
    pool: Executor = ThreadPoolExecutor(max_workers=workers or usable_cores()) if executor is None else executor
    out_at_once = 4 * (workers or usable_cores()) if own_pool else max(64, 4 * usable_cores())
    token = stopping.StopToken()
    marker_folder: Optional[str] = None
    if not isinstance(pool, ThreadPoolExecutor):  # workers in other processes see a file, not our memory
        try:
            marker_folder = tempfile.mkdtemp(prefix="vantorel-odds-stop-")
            token.share(marker_folder)
        except OSError:
            pass  # they still stop when this process ends
    answers: list[Any] = [None] * len(calls)
    out: dict[Future[Any], int] = {}
    ended: queue.SimpleQueue[Future[Any]] = queue.SimpleQueue()  # a signal is raised only in its wait
    sent = done = 0
    with stopping.safe_points() as held:
        try:
            while sent < len(calls) or out:
                with held():
                    while sent < len(calls) and len(out) < out_at_once:
                        task, arguments = calls[sent]
                        future = pool.submit(_stoppable, token, task, *arguments)
                        out[future] = sent
                        sent += 1
                        future.add_done_callback(ended.put)
                future = _next_ended(ended)
                with held():
                    answers[out.pop(future)] = future.result()
                done += 1
                if progress is not None:
                    progress(done, len(calls))
        except BaseException:
            with held():
                token.set()
                for future in out:
                    future.cancel()
            raise
        finally:
            with held():
                if own_pool:
                    pool.shutdown(wait=True, cancel_futures=True)  # the running solves stop at once once told
                if marker_folder is not None:  # kept until the last solve that may look for it has ended
                    _remove_when_done([future for future in out if not future.done()], marker_folder)
    return answers


# How long the calling thread waits for a solve's end between two runs of the signal handlers.
SIGNAL_CHECK_INTERVAL = 0.025


def _next_ended(ended: queue.SimpleQueue[Future[Any]]) -> Future[Any]:
    """The next future to end, waited for in short stretches.

    A wait without end is woken by a signal only when the signal interrupts
    the wait itself: one that lands just before it begins, or on another
    thread, leaves its handler pending while the wait lasts, which is until
    a solve ends (minutes). After each stretch the pending handlers run."""
    while True:
        try:
            return ended.get(timeout=SIGNAL_CHECK_INTERVAL)
        except queue.Empty:
            pass


def _remove_when_done(running: Sequence[Future[Any]], folder: str) -> None:
    """Removes the folder once every one of the futures is done (at once if none runs)."""
    left = [len(running)]
    lock = threading.Lock()

    def one_done(_: Future[Any]) -> None:
        with lock:
            left[0] -= 1
            last = left[0] == 0
        if last:
            shutil.rmtree(folder, ignore_errors=True)

    if not running:
        shutil.rmtree(folder, ignore_errors=True)
    for future in running:
        future.add_done_callback(one_done)


def optimal_flags(rows: Sequence[tuple[Money, float, float]]) -> list[bool]:
    """For (goal, chance, expected loss) triples: True where no triple of the same
    goal has a chance at least as high and a loss at most as high, one strictly.

    A row is beaten exactly when a row of lower loss has at least its chance,
    or a row of the same loss a higher chance: one pass per goal in order of loss."""
    flags = [True] * len(rows)
    by_goal: dict[Money, list[int]] = {}
    for index, (goal, _, _) in enumerate(rows):
        by_goal.setdefault(goal, []).append(index)
    for indices in by_goal.values():
        indices.sort(key=lambda i: rows[i][2])
        best_below = -math.inf  # the highest chance among rows of lower loss
        start = 0
        while start < len(indices):
            end = start
            while end < len(indices) and rows[indices[end]][2] == rows[indices[start]][2]:
                end += 1
            same_loss = indices[start:end]
            best_here = max(rows[i][1] for i in same_loss)
            for i in same_loss:
                flags[i] = not (best_below >= rows[i][1] or best_here > rows[i][1])
            best_below = max(best_below, best_here)
            start = end
    return flags


def frontier(
    initial_balance: Money,
    *,
    goals: Iterable[Money],
    max_losses: Iterable[Money],
    base_units: Iterable[Money],
    split_lists: Optional[Iterable[SplitList]] = None,
    split_limit: Optional[Money] = None,
    wait: int = 0,
    workers: Optional[int] = None,
    executor: Optional[Executor] = None,
    state_budget: int = DEFAULT_STATE_BUDGET,
    grid_limit: int = DEFAULT_GRID_LIMIT,
    progress: Optional[Callable[[int, int], None]] = None,
) -> tuple[FrontierRow, ...]:
    """The exact live odds of every goal, loss limit, base unit and split list, in that order.

    The solves run on `executor` (any concurrent.futures.Executor: a process
    pool, a dask.distributed client's executor) or else on a pool of `workers`
    threads (default: the processors this process may use); the rows come in
    input order and are the same whichever runs them. Ctrl-C (or an error of
    one solve) cancels the solves not begun and stops the running ones. A call
    of more than SOLVES_LIMIT solves, or with a ceiling's grid larger than
    the solver takes, is refused (ValueError) before any solve. `split_lists` defaults to the default
    split list and its first 1, 2, 4 and 8 splits. Every loss limit is at most
    the balance, as in `live_odds`, so that a row and its ceiling have the same
    room. `progress`, when given, is
    called in the calling thread with (solves done, solves in all)."""
    initial_balance = checked_money("initial_balance", initial_balance)
    goal_values = _amounts("goals", goals)
    loss_values = tuple(checked_room(initial_balance, loss) for loss in _amounts("max_losses", max_losses))
    chips = tuple(checked_base_unit(chip) for chip in _amounts("base_units", base_units))
    lists = default_split_lists() if split_lists is None else tuple(parse_splits(item) for item in split_lists)
    if not lists:
        raise ValueError("split_lists is empty: give at least one split list")
    if split_limit is not None:
        split_limit = checked_money("split_limit", split_limit, minimum=0)
    wait = checked_count("wait", wait, 0, WAIT_LIMIT)
    state_budget = checked_count("state_budget", state_budget, 1, STATE_BUDGET_LIMIT)
    grid_limit = checked_count("grid_limit", grid_limit, 1, GRID_LIMIT_LIMIT)
    if workers is not None:
        workers = checked_count("workers", workers, 1, WORKERS_LIMIT)
    # The size of the request before anything of it is made: its rows are all held at once.
    setting_count = len(goal_values) * len(loss_values) * len(chips) * len(lists)
    # At most one ceiling for each table and count of splits (fewer where caps solve alike).
    table_count = len(set(goal_values)) * len(set(loss_values)) * len(set(chips)) * len({len(item) for item in lists})
    if setting_count + table_count > SOLVES_LIMIT:
        raise ValueError(
            f"the frontier has {setting_count} settings ({len(goal_values)} goals x {len(loss_values)} loss limits x "
            f"{len(chips)} chips x {len(lists)} split lists) and up to {table_count} ceilings, "
            f"{setting_count + table_count} solves in all, more than the {SOLVES_LIMIT} one call solves: "
            "ask for fewer settings"
        )
    settings = list(product(goal_values, loss_values, chips, lists))
    # Every argument error before any work is sent out. A row's ceiling lets one bet stake what the row can have
    # on the table in one spin, so rows of one table with different numbers of splits may have different grids.
    grids: dict[tuple[Money, Money, Money, int], tuple[int, int, int]] = {}
    for goal, loss, chip, splits in settings:
        start, target, cap, _ = _grid(initial_balance, goal, loss, chip, split_limit, grid_limit, len(splits))
        # No plan stakes more than both its balance above the floor and what is left to win, at most half the
        # target: every cap from there up solves alike, once.
        grids[(goal, loss, chip, len(splits))] = (start, target, target if cap >= target // 2 else cap)
    distinct_grids = list(dict.fromkeys(grids.values()))

    # The finest grids take longest: sent first, so that no worker waits for one at the end.
    by_size = sorted(distinct_grids, key=lambda grid: -grid[1])
    calls: list[tuple[Callable[..., Any], tuple[Any, ...]]] = [(_ceiling_task, grid) for grid in by_size]
    calls += [
        (_live_task, (chip, initial_balance, goal, loss, splits, split_limit, wait, state_budget))
        for goal, loss, chip, splits in settings
    ]
    answers = _solve_all(calls, executor, workers, progress)
    ceilings: dict[tuple[int, int, int], float] = dict(zip(by_size, answers[: len(by_size)]))
    solved_odds: list[Odds] = answers[len(by_size) :]

    triples = [
        (goal, odds.outcomes["Won"], -odds.expected_profit) for (goal, _, _, _), odds in zip(settings, solved_odds)
    ]
    flags = optimal_flags(triples)
    return tuple(
        FrontierRow(
            base_unit=chip,
            goal=goal,
            max_loss=loss,
            splits=splits,
            odds=odds,
            won=odds.outcomes["Won"],
            expected_loss=0.0 - odds.expected_profit,
            expected_spins=odds.expected_spins,
            optimal=flag,
            ceiling=ceilings[grids[(goal, loss, chip, len(splits))]],
        )
        for (goal, loss, chip, splits), odds, flag in zip(settings, solved_odds, flags)
    )
