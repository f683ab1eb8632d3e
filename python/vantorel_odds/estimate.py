"""What a 10000-run estimate of the success chance shows: its 95 % interval.

From an exact chance the interval is that of the binomial count of 10000 runs;
from one estimate of the module it is the estimate's own normal interval."""

from __future__ import annotations

import contextlib
import io
import math
from dataclasses import dataclass
from typing import Any, Optional

RUNS = 10000


@dataclass(frozen=True)
class Estimate:
    """A 10000-run estimate in percent with its 95 % interval; `source` says where it comes from."""

    source: str  # "binomial" (from the exact chance) or "module" (one Vantorel_Percentage call)
    percent: Optional[float]
    low: float
    high: float


def binomial_interval(chance: float, runs: int = RUNS) -> Estimate:
    """The central 95 % of the percentages that `runs` runs with this chance give."""
    if chance <= 0.0 or chance >= 1.0:
        value = 100.0 * min(max(chance, 0.0), 1.0)
        return Estimate("binomial", None, value, value)
    log_p, log_q = math.log(chance), math.log1p(-chance)
    log_n = math.lgamma(runs + 1)
    total = 0.0
    low = high = None
    for k in range(runs + 1):
        total += math.exp(log_n - math.lgamma(k + 1) - math.lgamma(runs - k + 1) + k * log_p + (runs - k) * log_q)
        if low is None and total >= 0.025:
            low = k
        if total >= 0.975:
            high = k
            break
    high = runs if high is None else high
    return Estimate("binomial", None, 100.0 * (low or 0) / runs, 100.0 * high / runs)


def module_estimate(vantorel: Any, base_unit: float, initial_balance: float, goal: float, max_loss: float) -> Estimate:
    """One Vantorel_Percentage call (its message kept off the output) with its normal 95 % interval."""
    with contextlib.redirect_stdout(io.StringIO()):
        percent = vantorel.Vantorel_Percentage(base_unit, initial_balance, goal, max_loss)
    share = percent / 100.0
    half = 1.96 * math.sqrt(share * (1.0 - share) / RUNS) * 100.0
    return Estimate("module", percent, max(percent - half, 0.0), min(percent + half, 100.0))
