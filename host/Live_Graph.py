"""Stand-in for the host's live statistics window.

With a display, `LiveGraph` shows the chart of live_chart.py in a Tk window
(matplotlib's TkAgg canvas): `keep_alive` processes the window's pending
events and returns at once, `run` keeps the window open until the user closes
it. Without a display (or without Tk) the same chart is drawn with Agg and
written as a PNG image when the run hands over (`run`), and the path is
printed. matplotlib is imported only when a window or an image is made, so
importing this module (which the strategy module does) stays cheap; where it
is not installed, the run goes on without a chart and one line says so.

Settings the session runner sets: `output_folder` (where images go),
`wait_for_close`, and `goal_balance` / `loss_floor` (drawn as lines when set);
`last_image` is the path of the latest image.
"""

import io
import os
import sys
import time
from pathlib import Path

import data_folder
from live_chart import DPI, HEIGHT_INCHES, WIDTH_INCHES, Chart

# Where images go when there is no display; the session runner sets it.
output_folder = None
# The image written last, for the runner to report, and why the latest one could not be written.
last_image = None
last_problem = None
# Set to False to make `run` return at once even with a window (an unattended session).
wait_for_close = True
# Balances drawn as the goal and the loss floor, when the host knows them.
goal_balance = None
loss_floor = None

_images_written = 0


def display_available():
    if sys.platform.startswith("win") or sys.platform == "darwin":
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def _as_given(path):
    """An image path in the runner's own spelling of its folder ("./session-data/charts/...")."""
    if output_folder and Path(path).parent == Path(output_folder):
        folder = str(output_folder)
        # The session writes its paths with "/" on every system.
        separator = "/" if "/" in folder and "\\" not in folder else os.sep
        return folder.rstrip("/\\") + separator + Path(path).name
    return str(path)


class LiveGraph:
    def __init__(self, title, strategy, icon_path, initial_balance):
        self.title = title
        self.strategy = strategy
        self.icon_path = icon_path
        self.initial_balance = initial_balance
        self.xs, self.ys = [0], [initial_balance]
        self.stakes = [0]
        self.stake = 0
        self.window = self.canvas = self.chart = None
        self.closed = False
        if display_available():
            self._open_window()

    # The window ------------------------------------------------------------

    def _open_window(self):
        try:
            import tkinter

            self.window = tkinter.Tk()
        except Exception as error:  # no Tk, or the display refused the connection
            print(f"Live Stats: no window ({error}); the chart will be written as an image.", file=sys.stderr)
            self.window = None
            return
        try:
            from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg
            from matplotlib.figure import Figure
        except ImportError as error:
            print(f"Live Stats: no window ({error}).", file=sys.stderr)
            self.window.destroy()
            self.window = None
            return
        self.window.title(f"{self.title} - {self.strategy}")
        if self.icon_path and os.path.exists(self.icon_path):
            try:
                self.window.iconbitmap(self.icon_path)
            except tkinter.TclError:
                pass  # an icon format this platform's Tk cannot show
        figure = Figure(figsize=(WIDTH_INCHES, HEIGHT_INCHES), dpi=DPI)
        self.chart = self._chart(figure)
        self.canvas = FigureCanvasTkAgg(figure, master=self.window)
        self.canvas.get_tk_widget().pack(fill="both", expand=True)
        self.window.protocol("WM_DELETE_WINDOW", self._on_close)
        self._redraw()

    def _chart(self, figure):
        return Chart(figure, f"{self.title} - {self.strategy}", self.initial_balance, goal_balance, loss_floor)

    def _on_close(self):
        self.closed = True
        self.window.destroy()
        self.window = self.canvas = None

    def _redraw(self):
        if self.canvas is None:
            return
        self.chart.draw(self.xs, self.ys, self.stakes, self.stake)
        self.canvas.draw_idle()

    # What the strategy calls -------------------------------------------------

    def update_graph(self, strategy, xs, ys, stake):
        # The run keeps appending to its lists; a copy keeps this point's state.
        self.strategy = strategy
        self.xs, self.ys = list(xs), list(ys)
        self.stake = stake
        self.stakes = (self.stakes + [stake])[-len(self.xs) :] if self.xs else []
        if len(self.stakes) < len(self.xs):
            self.stakes = [0] * (len(self.xs) - len(self.stakes)) + self.stakes
        self._redraw()

    def keep_alive(self):
        if self.window is not None:
            self.window.update()

    def run(self):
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

    def save_image(self, path=None):
        """Draws the chart with Agg and writes it as PNG; returns the path (None without matplotlib)."""
        global last_image, last_problem, _images_written
        try:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
        except ImportError as error:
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
