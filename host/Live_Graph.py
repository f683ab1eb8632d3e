"""Stand-in for the host's live statistics window.

With a display, `LiveGraph` draws the balance line and the current stake in a
Tk window: `keep_alive` processes the window's pending events and returns at
once, `run` keeps the window open until the user closes it. Without a display
(or without Tk) the same chart is written as a PNG image when the run hands
over (`run`), and the path is printed. `output_folder` says where images go;
`last_image` is the path of the latest one.
"""
import os
import sys
import time
from pathlib import Path

from kestrava_chart import BALANCE, INK, REFERENCE, STAKE, ChartLayout, draw_chart

# Where images go when there is no display; the session runner sets it.
output_folder = None
# The image written last, for the runner to report.
last_image = None
# Set to False to make `run` return at once even with a window (an unattended session).
wait_for_close = True

WIDTH, HEIGHT = 800, 420
_images_written = 0


def display_available():
    if sys.platform.startswith("win") or sys.platform == "darwin":
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def _hex(colour):
    return "#%02x%02x%02x" % colour


class LiveGraph:
    def __init__(self, title, strategy, icon_path, initial_balance):
        self.title = title
        self.strategy = strategy
        self.icon_path = icon_path
        self.initial_balance = initial_balance
        self.xs, self.ys = [0], [initial_balance]
        self.stakes = [0]
        self.stake = 0
        self.window = self.canvas = None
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
        self.window.title(f"{self.title} - {self.strategy}")
        if self.icon_path and os.path.exists(self.icon_path):
            try:
                self.window.iconbitmap(self.icon_path)
            except tkinter.TclError:
                pass  # an icon format this platform's Tk cannot show
        self.canvas = tkinter.Canvas(self.window, width=WIDTH, height=HEIGHT, background="white")
        self.canvas.pack(fill="both", expand=True)
        self.window.protocol("WM_DELETE_WINDOW", self._on_close)
        self._redraw()

    def _on_close(self):
        self.closed = True
        self.window.destroy()
        self.window = self.canvas = None

    def _redraw(self):
        if self.canvas is None:
            return
        canvas = self.canvas
        canvas.delete("all")
        layout = ChartLayout(WIDTH, HEIGHT, self.xs, self.ys, self.initial_balance)
        canvas.create_text(layout.left, 20, anchor="w", text=f"{self.title} - {self.strategy}",
                           font=("TkDefaultFont", 14, "bold"), tags=("title",))
        for money in layout.y_ticks():
            canvas.create_text(layout.left - 6, layout.y(money), anchor="e", text=f"{money:.2f}", tags=("axis",))
        for spin in layout.x_ticks():
            canvas.create_text(layout.x(spin), layout.plot_bottom + 10, text=str(spin), tags=("axis",))
        canvas.create_rectangle(layout.left, layout.top, layout.plot_right, layout.plot_bottom, outline=_hex(INK))
        reference_y = layout.y(self.initial_balance)
        canvas.create_line(layout.left, reference_y, layout.plot_right, reference_y, fill=_hex(REFERENCE),
                           dash=(4, 4), tags=("reference",))
        largest = max([float(s) for s in self.stakes] + [0.0])
        if largest > 0:
            room = (layout.plot_bottom - layout.top) // 4
            for spin, stake in zip(self.xs, self.stakes):
                if stake:
                    x = layout.x(spin)
                    canvas.create_rectangle(x - 1, layout.plot_bottom - round(float(stake) / largest * room), x + 1,
                                            layout.plot_bottom, fill=_hex(STAKE), outline="", tags=("stake",))
        points = [coordinate for x, y in zip(self.xs, self.ys) for coordinate in (layout.x(x), layout.y(y))]
        if len(points) >= 4:
            canvas.create_line(*points, fill=_hex(BALANCE), width=2, tags=("balance",))
        last = f"{float(self.ys[-1]):.2f}" if self.ys else "-"
        canvas.create_text(layout.left, HEIGHT - 18, anchor="w", tags=("legend",),
                           text=f"Balance {last}    Stake {float(self.stake):.2f}    Spins {self.xs[-1]}")

    # What the strategy calls -------------------------------------------------

    def update_graph(self, strategy, xs, ys, stake):
        # The run keeps appending to its lists; a copy keeps this point's state.
        self.strategy = strategy
        self.xs, self.ys = list(xs), list(ys)
        self.stake = stake
        self.stakes = (self.stakes + [stake])[-len(self.xs):] if self.xs else []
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
        print(f"Live Stats: no display; chart written to {path}")

    def save_image(self, path=None):
        global last_image
        if path is None:
            folder = Path(output_folder) if output_folder else Path.cwd()
            folder.mkdir(parents=True, exist_ok=True)
            global _images_written
            _images_written += 1
            path = folder / f"{self.strategy}-{time.strftime('%Y%m%d-%H%M%S')}-{os.getpid()}-{_images_written}.png"
        image = draw_chart(self.title, self.strategy, self.xs, self.ys, self.initial_balance, self.stakes,
                           self.stake, WIDTH, HEIGHT)
        Path(path).write_bytes(image.png_bytes())
        last_image = Path(path)
        return last_image
