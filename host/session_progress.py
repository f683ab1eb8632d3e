"""What the table does in a session, shown to the player while it plays.

A spin is one result of the wheel, read by the player. Every spin that had a
stake on the layout gets one row: its number, what was staked on the layout
for it, what it paid and the balance after it; a spin without a stake gets a
row only every `quiet_row_every` spins, so that a long wait stays readable.
On a terminal a live bar below the rows shows the progress toward the goal
(rich keeps the bar below anything else printed meanwhile); in a log the rows
are plain lines. A row goes out whole: a stop signal that comes while it is
written is raised right after it (session_signals). An output that cannot
be written changes nothing of the play: the session's output guard notes it
(vantorel_odds.rim.output), and a closed output gets no rows at all.
"""

from __future__ import annotations

import io
import sys
from decimal import Decimal
from typing import TYPE_CHECKING, TextIO, Union

from rich.console import Console
from rich.progress import BarColumn, Progress, TaskID, TextColumn, TimeElapsedColumn
from session_options import money
from session_signals import whole

if TYPE_CHECKING:
    from kestrava_table import SimulatedTable, SpinRecord

# Money shown: the Decimals of the session's options and of the table's book, or a plain number.
Amount = Union[int, float, Decimal]


class SpinProgress:
    def __init__(
        self,
        currency: str,
        initial_balance: Decimal,
        goal: Decimal,
        stream: TextIO | None = None,
        quiet_row_every: int = 100,
        live: bool | None = None,
    ) -> None:
        # The output as the session has it: None when it was closed (`>&-`) and nothing stands in for it.
        self.stream: TextIO | None = stream if stream is not None else sys.stdout
        self.currency = currency
        self.initial_balance = initial_balance
        self.goal = goal
        self.quiet_row_every = quiet_row_every
        self.spins = 0
        self.staked_spins = 0
        self.console = Console(file=self.stream if self.stream is not None else io.StringIO())
        self.live = self.stream is not None and (self.console.is_terminal if live is None else live)
        self.bar: Progress | None = None
        self.task: TaskID | None = None

    def start(self) -> None:
        if not self.live:
            return
        self.bar = Progress(
            TextColumn("  spin {task.fields[spin]:>6}"),
            BarColumn(),
            TextColumn("{task.fields[profit]} of the goal {task.fields[goal]}"),
            TextColumn("balance {task.fields[balance]}"),
            TimeElapsedColumn(),
            console=self.console,
            redirect_stdout=True,
            redirect_stderr=True,
        )
        self.task = self.bar.add_task(
            "session",
            total=float(self.goal),
            spin=0,
            profit=self._money(0),
            goal=self._money(self.goal),
            balance=self._money(self.initial_balance),
        )
        self.bar.start()

    def stop(self) -> None:
        if self.bar is not None:
            self.bar.stop()
            self.bar = None

    def _money(self, amount: Amount) -> str:
        return money(amount, self.currency)

    def row(self, record: SpinRecord) -> str:
        return (
            f"  spin {self.spins:>6}  number {record.number:>2}  staked {self._money(record.staked):>14}  "
            f"paid {self._money(record.paid):>14}  balance {self._money(record.balance_after):>16}"
        )

    def __call__(self, table: SimulatedTable, record: SpinRecord) -> None:
        """The table's hook after each spin."""
        self.spins += 1
        if record.staked > 0:
            self.staked_spins += 1
        if self.stream is not None and (record.staked > 0 or self.spins % self.quiet_row_every == 0):
            with whole():  # a stop while the row is written comes right after it
                if self.bar is not None:  # through the bar's console, which keeps the bar below the rows
                    self.console.print(self.row(record), markup=False, highlight=False, soft_wrap=True)
                else:
                    self.stream.write(self.row(record) + "\n")
                    self.stream.flush()
        if self.bar is not None and self.task is not None:
            profit = record.balance_after - self.initial_balance
            self.bar.update(
                self.task,
                completed=float(min(max(profit, Decimal(0)), self.goal)),
                spin=self.spins,
                profit=self._money(profit),
                balance=self._money(record.balance_after),
            )
