"""The live statistics window: drawn in Tk on a virtual screen, and as a PNG without a display."""
import json
import os
import shutil
import subprocess
import zlib
from pathlib import Path

import pytest

from kestrava_chart import BALANCE, STAKE, ChartLayout

XS = [0, 1, 2, 3, 4, 5]
YS = [1000, 987, 961, 909, 981, 1030.5]
STAKES = [13, 26, 52, 13, 13, 0]

DRAW = """
import json, sys
import Live_Graph
Live_Graph.output_folder = sys.argv[1]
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
    canvas = graph.canvas
    window = {{"balance": [canvas.coords(i) for i in canvas.find_withtag("balance")],
              "stakes": len(canvas.find_withtag("stake")),
              "legend": canvas.itemcget(canvas.find_withtag("legend")[0], "text"),
              "mapped": graph.window.winfo_ismapped(), "title": graph.window.title()}}
Live_Graph.wait_for_close = False
graph.run()
print(json.dumps({{"window": window, "image": str(Live_Graph.last_image) if Live_Graph.last_image else None}}))
""".format(xs=XS, ys=YS, stakes=STAKES)


def decode_png(data):
    """Width, height and RGB rows of an 8-bit RGB PNG without filters (what the chart writes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, chunks = 8, {}
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        assert zlib.crc32(kind + body) == int.from_bytes(data[position + 8 + length:position + 12 + length], "big")
        chunks[kind] = chunks.get(kind, b"") + body
        position += 12 + length
    width, height = int.from_bytes(chunks[b"IHDR"][:4], "big"), int.from_bytes(chunks[b"IHDR"][4:8], "big")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 3 * width
    rows = [raw[i * stride + 1:(i + 1) * stride] for i in range(height)]
    assert all(raw[i * stride] == 0 for i in range(height))
    return width, height, rows


def colour_at(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def test_without_a_display_the_chart_is_written_as_a_png(fresh_python, tmp_path):
    env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
    completed = fresh_python(_with_args(DRAW, tmp_path), env=env)
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    outcome = json.loads(lines[-1])
    assert outcome["window"] is None
    image = Path(outcome["image"])
    assert image.parent == tmp_path and f"chart written to {image}" in lines[0]
    width, height, rows = decode_png(image.read_bytes())
    layout = ChartLayout(width, height, XS, YS, 1000)
    # Every point of the balance line is on the image, and the stake bars stand along the bottom.
    for x, y in zip(XS, YS):
        assert colour_at(rows, layout.x(x), layout.y(y)) == BALANCE, (x, y)
    for x, stake in zip(XS, STAKES):
        bar_colour = colour_at(rows, layout.x(x), layout.plot_bottom - 2)
        assert (bar_colour == STAKE) == (stake > 0), (x, stake)


def _with_args(code, folder):
    return f"import sys\nsys.argv[1:] = [{str(folder)!r}]\n" + code


@pytest.fixture
def virtual_screen():
    """A private Xvfb screen for the duration of one test."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        pytest.fail("Xvfb is needed for the window test (Debian package xvfb; scripts/test.sh installs it)")
    read_end, write_end = os.pipe()
    process = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                                "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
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
    (line,) = window["balance"]
    layout = ChartLayout(800, 420, XS, YS, 1000)
    assert line == [float(c) for x, y in zip(XS, YS) for c in (layout.x(x), layout.y(y))]
    assert window["stakes"] == sum(1 for stake in STAKES if stake)
    assert window["legend"] == "Balance 1030.50    Stake 0.00    Spins 5"
