"""The live statistics window: drawn with matplotlib in a Tk window on a virtual
screen, and as a PNG image without a display."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from live_chart import BALANCE, GOAL, LOSS_FLOOR, STAKE

XS = [0, 1, 2, 3, 4, 5]
YS = [1000, 987, 961, 909, 981, 1030.5]
STAKES = [13, 26, 52, 13, 13, 0]

DRAW = """
import json, sys
import Live_Graph
Live_Graph.output_folder = sys.argv[1]
Live_Graph.goal_balance, Live_Graph.loss_floor = 1100, 900
graph = Live_Graph.LiveGraph("Live Stats", "Vantorel", "assets/Kestrava_logo.ico", 1000)
graph.update_graph("Vantorel", [0], [1000], 0)
graph.keep_alive()
xs, ys = [], []
for x, y, stake in zip({xs}, {ys}, {stakes}):
    xs.append(x); ys.append(y)
    graph.update_graph("Vantorel", xs, ys, stake)
    graph.keep_alive()
window = None
if graph.canvas is not None:
    chart = graph.chart
    window = {{"balance": [list(map(float, values)) for values in chart.balance_line.get_data()],
              "stakes": sum(1 for bar in chart.stake_bars if bar.get_height() > 0),
              "status": chart.status.get_text(), "mapped": graph.window.winfo_ismapped(),
              "title": graph.window.title(), "canvas": type(graph.canvas).__name__}}
Live_Graph.wait_for_close = False
graph.run()
pixels = None
if Live_Graph.last_image:
    chart = graph.image_chart
    def pixel(axes, x, y):
        return [round(float(c)) for c in axes.transData.transform((x, y))]
    pixels = {{"balance": [pixel(chart.balance_axes, x, y) for x, y in zip(xs, ys)],
              "bar_bases": [pixel(chart.stake_axes, x, 0) for x in xs],
              "goal": pixel(chart.balance_axes, 2.5, 1100), "floor": pixel(chart.balance_axes, 2.5, 900)}}
print(json.dumps({{"window": window, "image": str(Live_Graph.last_image) if Live_Graph.last_image else None,
                  "pixels": pixels}}))
""".format(xs=XS, ys=YS, stakes=STAKES)


def rgb(colour):
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


def near(image, point, colour, tolerance=24, reach=2):
    """True if a pixel within `reach` of a point (display coordinates, origin bottom left) has the colour."""
    height = image.shape[0]
    x, y = point
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            row, column = height - 1 - (y + dy), x + dx
            if 0 <= row < height and 0 <= column < image.shape[1]:
                red, green, blue = (round(float(c) * 255) for c in image[row, column][:3])
                if max(abs(red - colour[0]), abs(green - colour[1]), abs(blue - colour[2])) <= tolerance:
                    return True
    return False


def test_without_a_display_the_chart_is_written_as_a_png(fresh_python, tmp_path):
    # scripts/common.sh installs matplotlib; only the Windows run under Wine goes without it.
    imread = pytest.importorskip("matplotlib.image").imread
    env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
    completed = fresh_python(_with_args(DRAW, tmp_path), env=env)
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    outcome = json.loads(lines[-1])
    assert outcome["window"] is None
    image_path = Path(outcome["image"])
    assert image_path.parent == tmp_path and f"chart written to {image_path}" in lines[0]
    assert image_path.read_bytes().startswith(b"\x89PNG")
    image, pixels = imread(image_path), outcome["pixels"]
    # Every point of the balance line is on the image, the goal and the loss floor are drawn,
    # and the stake bars stand along the bottom where a stake was handed.
    for point in pixels["balance"]:
        assert near(image, point, rgb(BALANCE)), point
    assert near(image, pixels["goal"], rgb(GOAL)) and near(image, pixels["floor"], rgb(LOSS_FLOOR))
    faded_stake = tuple(round(0.6 * c + 0.4 * 255) for c in rgb(STAKE))
    for (x, y), stake in zip(pixels["bar_bases"], STAKES):
        assert near(image, (x, y + 3), faded_stake, reach=1) == (stake > 0), (x, stake)


def _with_args(code, folder):
    return f"import sys\nsys.argv[1:] = [{str(folder)!r}]\n" + code


@pytest.fixture
def virtual_screen():
    """A private Xvfb screen for the duration of one test."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        pytest.fail("Xvfb is needed for the window test (Debian package xvfb; scripts/test.sh installs it)")
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    try:
        with os.fdopen(read_end) as reader:
            display = reader.readline().strip()
        assert display, "Xvfb did not report its display"
        yield f":{display}"
    finally:
        process.terminate()
        process.wait(timeout=10)


def test_with_a_display_the_window_draws_the_balance_and_the_stake(fresh_python, tmp_path, virtual_screen):
    completed = fresh_python(_with_args(DRAW, tmp_path), env={"DISPLAY": virtual_screen})
    assert completed.returncode == 0, completed.stderr
    outcome = json.loads(completed.stdout.splitlines()[-1])
    window = outcome["window"]
    assert outcome["image"] is None and window["mapped"] and window["title"] == "Live Stats - Vantorel"
    assert window["canvas"] == "FigureCanvasTkAgg"
    assert window["balance"] == [[float(x) for x in XS], [float(y) for y in YS]]
    assert window["stakes"] == sum(1 for stake in STAKES if stake)
    assert window["status"] == "Balance 1030.50    Stake 0.00    Bets settled 5"
