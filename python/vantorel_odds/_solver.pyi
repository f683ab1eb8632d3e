# The native solver behind vantorel_odds; its arguments are checked by vantorel_odds.odds.
# Each returns the solution by named fields: "outcomes" (outcome name -> probability),
# "final_balance" (balance -> probability), the expected counts and the chain's size.
from typing import Optional, Protocol, TypedDict

class StateBudgetError(RuntimeError): ...

# The largest grid target, in chips, that `ceiling` solves.
CEILING_LARGEST_TARGET: int

class Solution(TypedDict):
    outcomes: dict[Optional[str], float]
    final_balance: dict[float, float]
    expected_bets: float
    expected_fresh_bets: float
    waiting_spins: float
    initial_balance: float
    expected_balance: float
    profit_sd: float
    states: int
    solved_states: int
    bytes: int

def live(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    holders: tuple[int, ...],
    splits: int,
    split_limit: float,
    wait: int,
    state_budget: int,
) -> Solution: ...
def planning(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    state_budget: int,
    memory_limit: int,
    workers: int,
) -> Solution: ...
def ceiling(
    start: int, target: int, stake_cap: int, even_money_only: bool, /
) -> tuple[float, str | None, int, float, float, float]: ...

class Profile(TypedDict):
    # P(count = c) and P(count <= c) for c = 0, 1, ... as the bytes of doubles, and the tail
    bets: tuple[bytes, bytes, float]
    spins: tuple[bytes, bytes, float]
    lowest_balance: list[tuple[float, float]]
    largest_stake: list[tuple[float, float]]
    states: int
    work: float

def profile(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    holders: tuple[int, ...],
    splits: int,
    split_limit: float,
    wait: int,
    state_budget: int,
    work_budget: float,
    workers: int,
    /,
) -> Profile: ...

class _StopCheck(Protocol):
    def is_set(self) -> bool: ...

def set_stop_check(check: _StopCheck | None, /) -> None: ...
