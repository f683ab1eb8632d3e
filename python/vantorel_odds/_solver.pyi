# The native solver behind vantorel_odds; its arguments are checked by vantorel_odds.odds.
# Each returns the solution by named fields: "outcomes" (outcome name -> probability),
# "final_balance" (balance -> probability), the expected counts and the chain's size.
from typing import Any

class StateBudgetError(RuntimeError): ...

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
) -> dict[str, Any]: ...
def planning(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    state_budget: int,
    memory_limit: int,
    workers: int,
) -> dict[str, Any]: ...
def ceiling(
    start: int, target: int, stake_cap: int, even_money_only: bool, /
) -> tuple[float, str | None, int, float, float, float]: ...
