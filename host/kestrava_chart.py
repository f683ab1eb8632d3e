"""The live statistics chart drawn without a display: a small raster written as PNG.

Standard library only (zlib for the image data). The chart shows the balance
line over the spins, the initial balance as a reference line and the stake of
each update as bars along the bottom, with a title and axis figures in a
5x7 pixel font.
"""
import struct
import zlib

WHITE = (255, 255, 255)
INK = (40, 40, 40)
GRID = (225, 225, 225)
BALANCE = (31, 95, 191)
REFERENCE = (150, 150, 150)
STAKE = (230, 140, 40)

# 5x7 glyphs, one string of 7 rows per character, "#" for a set pixel.
_GLYPHS = {
    '0': ' ### #   ##  ### # ###  ##   # ### ',
    '1': '  #   ##    #    #    #    #   ### ',
    '2': ' ### #   #    #   #   #   #   #####',
    '3': '#####   #   #     #     ##   # ### ',
    '4': '   #   ##  # # #  # #####   #    # ',
    '5': '######    ####     #    ##   # ### ',
    '6': '  ##  #   #    #### #   ##   # ### ',
    '7': '#####    #   #   #   #    #    #   ',
    '8': ' ### #   ##   # ### #   ##   # ### ',
    '9': ' ### #   ##   # ####    #   #  ##  ',
    'A': ' ### #   ##   #######   ##   ##   #',
    'B': '#### #   ##   ##### #   ##   ##### ',
    'C': ' ### #   ##    #    #    #   # ### ',
    'D': '#### #   ##   ##   ##   ##   ##### ',
    'E': '######    #    #### #    #    #####',
    'F': '######    #    #### #    #    #    ',
    'G': ' ### #   ##    # ####   ##   # ####',
    'H': '#   ##   ##   #######   ##   ##   #',
    'I': ' ###   #    #    #    #    #   ### ',
    'J': '  ###   #    #    #    # #  #  ##  ',
    'K': '#   ##  # # #  ##   # #  #  # #   #',
    'L': '#    #    #    #    #    #    #####',
    'M': '#   ### ### # ## # ##   ##   ##   #',
    'N': '#   ##   ###  ## # ##  ###   ##   #',
    'O': ' ### #   ##   ##   ##   ##   # ### ',
    'P': '#### #   ##   ##### #    #    #    ',
    'Q': ' ### #   ##   ##   ## # ##  #  ## #',
    'R': '#### #   ##   ##### # #  #  # #   #',
    'S': ' #####    #     ###     #    ##### ',
    'T': '#####  #    #    #    #    #    #  ',
    'U': '#   ##   ##   ##   ##   ##   # ### ',
    'V': '#   ##   ##   ##   ##   # # #   #  ',
    'W': '#   ##   ##   ## # ## # ## # # # # ',
    'X': '#   ##   # # #   #   # # #   ##   #',
    'Y': '#   ##   # # #   #    #    #    #  ',
    'Z': '#####    #   #   #   #   #    #####',
    '.': '                          ##   ##  ',
    ':': '      ##   ##        ##   ##       ',
    '-': '               #####               ',
    '+': '       #    #  #####  #    #       ',
    '/': '    #    #   #   #   #   #    #    ',
    '(': '   #   #   #    #    #     #     # ',
    ')': ' #     #     #    #    #   #   #   ',
    ',': '                     ##    #   #   ',
    ' ': '                                   ',
}
GLYPH_WIDTH, GLYPH_HEIGHT = 5, 7


class Raster:
    """An RGB image in memory with the few drawing operations the chart needs."""

    def __init__(self, width, height, background=WHITE):
        self.width, self.height = width, height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def plot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][3 * x:3 * x + 3] = bytes(colour)

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.plot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thickness=1, dash=0):
        """Bresenham's line; `dash` > 0 leaves gaps of that many pixels."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        error, step = dx + dy, 0
        while True:
            if not dash or (step // dash) % 2 == 0:
                for ox in range(thickness):
                    for oy in range(thickness):
                        self.plot(x0 + ox - thickness // 2, y0 + oy - thickness // 2, colour)
            if x0 == x1 and y0 == y1:
                return
            step += 1
            doubled = 2 * error
            if doubled >= dy:
                error += dy
                x0 += sx
            if doubled <= dx:
                error += dx
                y0 += sy

    def text(self, x, y, text, colour=INK, scale=1):
        for character in str(text).upper():
            glyph = _GLYPHS.get(character, _GLYPHS[" "])
            for row in range(GLYPH_HEIGHT):
                for column in range(GLYPH_WIDTH):
                    if glyph[row * GLYPH_WIDTH + column] == "#":
                        self.fill(x + column * scale, y + row * scale, x + (column + 1) * scale,
                                  y + (row + 1) * scale, colour)
            x += (GLYPH_WIDTH + 1) * scale

    def png_bytes(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def text_width(text, scale=1):
    return len(str(text)) * (GLYPH_WIDTH + 1) * scale


class ChartLayout:
    """Maps spins and money onto the plot area; shared by the window and the image."""

    def __init__(self, width, height, xs, ys, reference, margin=(70, 40, 20, 60)):
        self.left, self.top, self.right_margin, self.bottom_margin = margin
        self.width, self.height = width, height
        self.plot_right = width - self.right_margin
        self.plot_bottom = height - self.bottom_margin
        values = [float(y) for y in ys] + [float(reference)]
        self.low, self.high = min(values), max(values)
        if self.high == self.low:
            self.low, self.high = self.low - 1, self.high + 1
        pad = (self.high - self.low) * 0.05
        self.low, self.high = self.low - pad, self.high + pad
        self.first_x = min(xs) if xs else 0
        self.last_x = max(xs) if xs else 1
        if self.last_x == self.first_x:
            self.last_x = self.first_x + 1

    def x(self, spin):
        span = self.plot_right - self.left
        return round(self.left + (spin - self.first_x) * span / (self.last_x - self.first_x))

    def y(self, money):
        span = self.plot_bottom - self.top
        return round(self.plot_bottom - (float(money) - self.low) * span / (self.high - self.low))

    def y_ticks(self, count=5):
        step = (self.high - self.low) / (count - 1)
        return [self.low + i * step for i in range(count)]

    def x_ticks(self, count=6):
        span = self.last_x - self.first_x
        return sorted({round(self.first_x + i * span / (count - 1)) for i in range(count)})


def draw_chart(title, strategy, xs, ys, reference, stakes, current_stake, width=800, height=420):
    """The whole chart as a Raster."""
    image = Raster(width, height)
    layout = ChartLayout(width, height, xs, ys, reference)
    image.text(layout.left, 12, f"{title} - {strategy}", scale=2)
    for money in layout.y_ticks():
        y = layout.y(money)
        image.line(layout.left, y, layout.plot_right, y, GRID)
        label = f"{money:.2f}"
        image.text(layout.left - 6 - text_width(label), y - 3, label)
    for spin in layout.x_ticks():
        x = layout.x(spin)
        image.line(x, layout.top, x, layout.plot_bottom, GRID)
        image.text(x - text_width(spin) // 2, layout.plot_bottom + 6, spin)
    image.line(layout.left, layout.top, layout.left, layout.plot_bottom, INK)
    image.line(layout.left, layout.plot_bottom, layout.plot_right, layout.plot_bottom, INK)
    reference_y = layout.y(reference)
    image.line(layout.left, reference_y, layout.plot_right, reference_y, REFERENCE, dash=4)
    largest_stake = max([float(s) for s in stakes] + [0.0])
    if largest_stake > 0:
        bar_room = (layout.plot_bottom - layout.top) // 4
        for spin, stake in zip(xs, stakes):
            bar = round(float(stake) / largest_stake * bar_room)
            if bar:
                x = layout.x(spin)
                image.fill(x - 1, layout.plot_bottom - bar, x + 2, layout.plot_bottom, STAKE)
    points = [(layout.x(x), layout.y(y)) for x, y in zip(xs, ys)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        image.line(x0, y0, x1, y1, BALANCE, thickness=2)
    if len(points) == 1:
        image.fill(points[0][0] - 2, points[0][1] - 2, points[0][0] + 3, points[0][1] + 3, BALANCE)
    legend_y = height - 22
    image.fill(layout.left, legend_y, layout.left + 14, legend_y + 7, BALANCE)
    last_balance = f"{float(ys[-1]):.2f}" if ys else "-"
    image.text(layout.left + 20, legend_y, f"BALANCE {last_balance}")
    stake_x = layout.left + 220
    image.fill(stake_x, legend_y, stake_x + 14, legend_y + 7, STAKE)
    image.text(stake_x + 20, legend_y, f"STAKE {float(current_stake):.2f}")
    image.text(stake_x + 180, legend_y, f"SPINS {xs[-1] if xs else 0}")
    return image
