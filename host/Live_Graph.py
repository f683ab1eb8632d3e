"""Stand-in for the host's live statistics window.

With a display, `LiveGraph` shows the chart of live_chart.py in a Tk window
(matplotlib's TkAgg canvas): `keep_alive` processes the window's pending
events and returns at once, `run` keeps the window open until the user closes
it. Without a display (or without Tk) the same chart is drawn with Agg and
written as a PNG image when the run hands over (`run`), and the path is
printed. matplotlib is imported only when a window or an image is made, so
importing this module (which the strategy module does) stays cheap; where it
is not installed, the run goes on without a chart and one line says so.
`load` imports it ahead of that (the session does, before the run).

Settings the session runner sets: `output_folder` (where images go),
`wait_for_close`, and `goal_balance` / `loss_floor` (drawn as lines when set);
`last_image` is the path of the latest image.
"""

from __future__ import annotations

import io
import os
import sys
import time
from collections.abc import Sequence
from pathlib import Path
from typing import TYPE_CHECKING, SupportsFloat, Union

import data_folder
from live_chart import DPI, HEIGHT_INCHES, WIDTH_INCHES, Chart

if TYPE_CHECKING:
    import tkinter

    from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg
    from matplotlib.figure import Figure

# Where images go when there is no display; the session runner sets it.
output_folder: Union[str, os.PathLike[str], None] = None
# The image written last, for the runner to report, and why the latest one could not be written.
last_image: Path | None = None
last_problem: str | None = None
# Set to False to make `run` return at once even with a window (an unattended session).
wait_for_close = True
# Balances drawn as the goal and the loss floor, when the host knows them.
goal_balance: SupportsFloat | None = None
loss_floor: SupportsFloat | None = None

_images_written = 0


def _stop_behind(error: ImportError) -> BaseException | None:
    """The Ctrl-C (or other stop) that an extension module's start turned into its ImportError, if any.

    Some extension modules report any exception raised while they start as
    "initialization failed", the exception as its cause: a stop signal that
    came then is a stop, not a missing library."""
    seen: BaseException | None = error
    while seen is not None:
        if isinstance(seen, (KeyboardInterrupt, SystemExit)):
            return seen
        seen = seen.__cause__ or seen.__context__
    return None


def load() -> None:
    """Loads what the window or the image needs now, rather than when the run ends.

    A missing matplotlib is said when the chart would be drawn, as before."""
    try:
        if display_available():
            try:
                import tkinter  # noqa: F401
            except ImportError:
                pass  # no Tk: the chart is written as an image
            else:
                import matplotlib.backends.backend_tkagg  # noqa: F401
        import matplotlib.backends.backend_agg  # noqa: F401
        import matplotlib.figure  # noqa: F401
        from PIL import Image

        Image.preinit()  # the image formats that writing a PNG loads otherwise
    except ImportError as error:
        stop = _stop_behind(error)
        if stop is not None:
            raise stop from None


def display_available() -> bool:
    if sys.platform.startswith("win") or sys.platform == "darwin":
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def _as_given(path: Union[str, os.PathLike[str]]) -> str:
    """An image path in the runner's own spelling of its folder ("./session-data/charts/...")."""
    if output_folder and Path(path).parent == Path(output_folder):
        folder = str(output_folder)
        # The session writes its paths with "/" on every system.
        separator = "/" if "/" in folder and "\\" not in folder else os.sep
        return folder.rstrip("/\\") + separator + Path(path).name
    return str(path)


class LiveGraph:
    """The window (or image) of one run: its title, and the run's lists as of the latest update."""

    def __init__(self, title: str, strategy: str, icon_path: str | None, initial_balance: SupportsFloat) -> None:
        self.title = title
        self.strategy = strategy
        self.icon_path = icon_path
        self.initial_balance = initial_balance
        self.xs: list[int] = [0]
        self.ys: list[SupportsFloat] = [initial_balance]
        self.stakes: list[SupportsFloat] = [0]
        self.stake: SupportsFloat = 0
        self.window: tkinter.Tk | None = None
        self.canvas: FigureCanvasTkAgg | None = None
        self.chart: Chart | None = None
        self.image_chart: Chart | None = None
        self.closed = False
        if display_available():
            self._open_window()

    # The window ------------------------------------------------------------

    def _open_window(self) -> None:
        try:
            import tkinter

            window = tkinter.Tk()
        except Exception as error:  # no Tk, or the display refused the connection
            print(f"Live Stats: no window ({error}); the chart will be written as an image.", file=sys.stderr)
            return
        try:
            from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg
            from matplotlib.figure import Figure
        except ImportError as error:
            print(f"Live Stats: no window ({error}).", file=sys.stderr)
            window.destroy()
            return
        self.window = window
        window.title(f"{self.title} - {self.strategy}")
        if self.icon_path and os.path.exists(self.icon_path):
            try:
                window.iconbitmap(self.icon_path)  # type: ignore[no-untyped-call]  # untyped in the stdlib's stubs
            except tkinter.TclError:
                pass  # an icon format this platform's Tk cannot show
        figure = Figure(figsize=(WIDTH_INCHES, HEIGHT_INCHES), dpi=DPI)
        self.chart = self._chart(figure)
        # matplotlib's Tk backend has no type hints (its figure and Agg backend have).
        self.canvas = FigureCanvasTkAgg(figure, master=window)  # type: ignore[no-untyped-call]
        self.canvas.get_tk_widget().pack(fill="both", expand=True)  # type: ignore[no-untyped-call]
        window.protocol("WM_DELETE_WINDOW", self._on_close)
        self._redraw()

    def _chart(self, figure: Figure) -> Chart:
        return Chart(figure, f"{self.title} - {self.strategy}", self.initial_balance, goal_balance, loss_floor)

    def _on_close(self) -> None:
        self.closed = True
        if self.window is not None:
            self.window.destroy()
        self.window = self.canvas = None

    def _redraw(self) -> None:
        if self.canvas is None or self.chart is None:
            return
        self.chart.draw(self.xs, self.ys, self.stakes, self.stake)
        self.canvas.draw_idle()  # type: ignore[no-untyped-call]  # the Tk backend, untyped

    # What the strategy calls -------------------------------------------------

    def update_graph(self, strategy: str, xs: Sequence[int], ys: Sequence[SupportsFloat], stake: SupportsFloat) -> None:
        # The run keeps appending to its lists; a copy keeps this point's state.
        self.strategy = strategy
        self.xs, self.ys = list(xs), list(ys)
        self.stake = stake
        self.stakes = (self.stakes + [stake])[-len(self.xs) :] if self.xs else []
        if len(self.stakes) < len(self.xs):
            self.stakes = [0] * (len(self.xs) - len(self.stakes)) + self.stakes
        self._redraw()

    def keep_alive(self) -> None:
        if self.window is not None:
            self.window.update()

    def run(self) -> None:
        """Shows the window until it is closed; without one, writes the chart image."""
        if self.window is not None:
            if wait_for_close:
                self.window.mainloop()
            else:
                self.window.update()
            return
        path = self.save_image()
        if path is not None:
            print(f"Live Stats: no display; chart written to {_as_given(path)}")

    def save_image(self, path: Union[str, os.PathLike[str], None] = None) -> Path | None:
        """Draws the chart with Agg and writes it as PNG; returns the path (None without matplotlib)."""
        global last_image, last_problem, _images_written
        try:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
        except ImportError as error:
            stop = _stop_behind(error)
            if stop is not None:
                raise stop from None
            print(f"Live Stats: no chart written ({error}).", file=sys.stderr)
            return None
        if path is None:
            folder = Path(output_folder) if output_folder else Path.cwd()
            _images_written += 1
            path = folder / f"{self.strategy}-{time.strftime('%Y%m%d-%H%M%S')}-{os.getpid()}-{_images_written}.png"
        figure = Figure(figsize=(WIDTH_INCHES, HEIGHT_INCHES), dpi=DPI)
        FigureCanvasAgg(figure)
        self.image_chart = self._chart(figure)
        self.image_chart.draw(self.xs, self.ys, self.stakes, self.stake)
        image = io.BytesIO()
        figure.savefig(image, format="png", dpi=DPI)
        try:
            # Whole or not at all: the run is stored by now, a full disk must not leave half a chart.
            data_folder.write_whole(path, image.getbuffer())
        except OSError as error:
            last_image, last_problem = None, data_folder.reason(error)
            print(f"Live Stats: no chart written to {_as_given(path)} ({last_problem}).", file=sys.stderr)
            return None
        last_image, last_problem = Path(path), None
        return last_image
