"""The live statistics chart, drawn with matplotlib on a figure that the window
(TkAgg) or the image file (Agg) provides.

The chart shows the balance over the run's settled bets (the x values the run
hands over), the initial balance as a
reference line, the goal and the loss floor when the host knows them, and the
stake handed with each update as bars on an axis of their own, with a title,
axis ticks and a status line (balance, stake, spins).
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING, SupportsFloat

if TYPE_CHECKING:
    from matplotlib.container import BarContainer
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D

BALANCE = "#1f5fbf"
STAKE = "#e68c28"
REFERENCE = "#969696"
GOAL = "#2e9d4a"
LOSS_FLOOR = "#c8323c"

WIDTH_INCHES, HEIGHT_INCHES, DPI = 8.0, 4.2, 100


def status_text(xs: Sequence[int], ys: Sequence[SupportsFloat], stake: SupportsFloat) -> str:
    last = f"{float(ys[-1]):.2f}" if ys else "-"
    return f"Balance {last}    Stake {float(stake):.2f}    Bets settled {xs[-1] if xs else 0}"


class Chart:
    """The artists of one chart on a matplotlib figure, redrawn from the run's lists."""

    def __init__(
        self,
        figure: Figure,
        title: str,
        initial_balance: SupportsFloat,
        goal_balance: SupportsFloat | None = None,
        loss_floor: SupportsFloat | None = None,
    ) -> None:
        self.figure = figure
        self.initial_balance = float(initial_balance)
        self.levels: list[tuple[SupportsFloat, str, str]] = [
            (value, colour, label)
            for value, colour, label in ((goal_balance, GOAL, "goal"), (loss_floor, LOSS_FLOOR, "loss floor"))
            if value is not None
        ]
        self.balance_axes = figure.add_subplot(1, 1, 1)
        self.stake_axes = self.balance_axes.twinx()
        self.title = self.balance_axes.set_title(title, loc="left", fontweight="bold")
        self.status = figure.text(0.99, 0.95, status_text([0], [initial_balance], 0), fontsize=9, ha="right")
        self.balance_line: Line2D | None = None
        self.stake_bars: BarContainer | None = None

    def draw(
        self, xs: Sequence[int], ys: Sequence[SupportsFloat], stakes: Sequence[SupportsFloat], stake: SupportsFloat
    ) -> None:
        balance, stakes_axes = self.balance_axes, self.stake_axes
        balance.clear()
        stakes_axes.clear()
        balance.set_title(self.title.get_text(), loc="left", fontweight="bold")
        xs, balances = list(xs), [float(y) for y in ys]
        bars = [float(s) for s in stakes]
        self.stake_bars = stakes_axes.bar(xs, bars, width=0.8, color=STAKE, alpha=0.6, label="stake", zorder=1)
        stakes_axes.set_ylim(0, max(bars + [1.0]) * 4)  # the bars keep to the lower quarter
        stakes_axes.set_ylabel("stake", color=STAKE)
        stakes_axes.yaxis.set_label_position("right")
        stakes_axes.yaxis.tick_right()
        balance.set_zorder(stakes_axes.get_zorder() + 1)
        balance.patch.set_visible(False)
        balance.axhline(self.initial_balance, color=REFERENCE, linestyle="--", linewidth=1, label="initial balance")
        for value, colour, label in self.levels:
            balance.axhline(float(value), color=colour, linestyle=":", linewidth=1.5, label=label)
        (self.balance_line,) = balance.plot(
            xs, balances, color=BALANCE, linewidth=2, marker="o", markersize=3, label="balance"
        )
        balance.set_xlabel("bets settled")
        balance.set_ylabel("balance")
        balance.grid(True, color="#e1e1e1")
        balance.legend(loc="best", fontsize=8)
        low = min(balances + [self.initial_balance] + [float(v) for v, _, _ in self.levels])
        high = max(balances + [self.initial_balance] + [float(v) for v, _, _ in self.levels])
        pad = (high - low) * 0.05 or 1.0
        balance.set_ylim(low - pad, high + pad)
        balance.set_xlim(min(xs, default=0) - 0.5, max(max(xs, default=0), 1) + 0.5)
        self.status.set_text(status_text(xs, balances, stake))
