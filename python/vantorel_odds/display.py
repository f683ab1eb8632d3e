"""What the commands show alike: a time at the table in hours and minutes, a figure written to its file."""

from __future__ import annotations

import math
from pathlib import Path
from typing import TYPE_CHECKING

from vantorel_odds.rim import files

if TYPE_CHECKING:  # matplotlib is imported only when a plot is drawn
    from matplotlib.figure import Figure


def duration(seconds: float) -> str:
    if not math.isfinite(seconds):
        return "never"
    hours, minutes = divmod(round(seconds / 60), 60)
    return f"{hours} h {minutes:02d}"


def write_plot(figure: Figure, path: Path) -> None:
    """The figure written whole to `path` (or not at all), in the format its suffix names."""
    files.write_whole(path, lambda handle: figure.savefig(handle, format=path.suffix[1:].lower(), dpi=110))
