# Types of the strategy module `Vantorel` for type checkers. Money values are any
# number that rounds to cents (int, float, Decimal, Fraction); the host's
# identifiers (casino, table, currency, version) are passed on unchanged.
import ast as ast
import json as json
import os as os
import random as random
import time as time
from datetime import datetime as datetime
from types import ModuleType
from typing import Any, Container, Literal, Protocol, SupportsRound

Kestrava: ModuleType
Live_Graph: ModuleType

_Money = SupportsRound[Any]
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes] | int

class _Form(Protocol):
    def get(self, key: str, /) -> Any: ...

def scan_n_numbers(
    casino: Any,
    table: Any,
    currency: Any,
    balance: Any,
    initial_balance: Any,
    version: Any,
    scan_times: int,
    categories: Container[Any],
    just_start: object,
) -> None: ...
def read_data_from_file(file_path: _Path, /) -> Any: ...
def process_data(data: _Form, /) -> tuple[Any, Any]: ...
def Vantorel_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    number: object,
    to_addr: str,
    version: Any,
    liveStats: object,
) -> None: ...
def Vantorel_Simulator(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money
) -> Literal["yes", "no"]: ...
def Vantorel_Percentage(base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money) -> float: ...
def Vantorel_Optimal_Base_Unit(
    casino: Any, table: Any, currency: Any, initial_balance: _Money, goal: _Money, max_loss: _Money
) -> tuple[Any, float]: ...
