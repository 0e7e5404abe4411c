#!/usr/bin/env python3
"""Draws the dinosaur sprite strips and their shadow (pixel art, 24 x 24 frames).

Every frame is composed from the body grid below, an eye, legs and an arm placed by pose; a one-pixel outline
is added around the silhouette afterwards, so grids only hold the inside. Letters of the grids:
  .  empty            B  body            S  body shade        H  body highlight
  D  back plates      W  belly           C  cheek             M  mouth (outline colour)
  E  eye white        P  pupil           Z  sleeping letters (no outline)
Frame layout of each strip (24 frames):
  0-3 idle (breathing, a blink)   4-8 running cycle   9-11 jump   12-13 hurt   14-16 crouch
  17-20 cheering   21-23 sleeping
Run:  python3 assets/tools/draw_sprites.py [--preview DIR]
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import write_png  # noqa: E402

FRAME = 24
FRAMES = 24
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images", "sprites")


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# name: body, shade, highlight, plates, belly, outline
PALETTES = {
    "doux": ("#3d9be9", "#2a6fc0", "#8fd0ff", "#ffcf3a", "#dff3ff", "#1b3a6b"),
    "mort": ("#ec5a48", "#c0392f", "#ff9d87", "#ffd24a", "#ffe6dc", "#6b1d1d"),
    "tard": ("#f7c431", "#dc9a17", "#fff08a", "#ff7a3d", "#fff7d6", "#6e4508"),
    "vita": ("#58c55e", "#37983f", "#a7ec8a", "#ff8fb4", "#eeffd9", "#1d5427"),
}
EYE_WHITE = hex_rgb("#ffffff")
PUPIL = hex_rgb("#1d1d26")
CHEEK = hex_rgb("#ff8fa3")

# The standing body, facing right, without legs or arm. Its hips sit on row HIP_ROW.
BODY = [
    "........................",
    "........................",
    "............BBBBBB......",
    "...........BHHHBBBBB....",
    "..........BHHBBBBBBBB...",
    "..........BHBBBBBBBBBB..",
    ".........DBBBBBBBBBBBBB.",
    ".........DBBBBBBBBBBBBB.",
    "........DDBBBBBBBBBBBBB.",
    "........D.SBBBCCBBBBBMB.",
    ".......DD.SSBBBBBBMMMM..",
    "......DD.SSSBBBBWWW.....",
    ".DD..DDSSSSBBBBWWWW.....",
    "..DBBBSSSSBBBBBWWWW.....",
    "...BBSSSSSBBBBBWWW......",
    "....SSSSSSBBBBWWW.......",
    "......SSSSSSSBWW........",
    "........................",
    "........................",
    "........................",
    "........................",
    "........................",
    "........................",
    "........................",
]
HIP_ROW = 16
GROUND_ROW = 21
EYE = (16, 5)  # top-left of the 2 x 2 eye
ARM = (17, 12)  # shoulder
FAR_HIP = 9
NEAR_HIP = 11

EYES = {
    "open": ["EP", "EP"],
    "closed": ["..", "MM"],
    "happy": ["M.", ".M"],
    "hurt": ["M.", "MM"],
}


class Canvas:
    def __init__(self):
        self.cells = [["." for _ in range(FRAME)] for _ in range(FRAME)]

    def put(self, x, y, letter):
        if 0 <= x < FRAME and 0 <= y < FRAME:
            self.cells[y][x] = letter

    def get(self, x, y):
        if 0 <= x < FRAME and 0 <= y < FRAME:
            return self.cells[y][x]
        return "."

    def stamp_points(self, points, dx, dy, letter):
        for x, y in points:
            self.put(x + dx, y + dy, letter)

    def stamp(self, grid, dx, dy):
        for y, row in enumerate(grid):
            for x, letter in enumerate(row):
                if letter != ".":
                    self.put(x + dx, y + dy, letter)


def draw_leg(canvas, hip_x, hip_y, foot_dx, lift, letter):
    """A two-pixel leg from the hip through the knee down to a three-pixel foot pointing forwards; a lifted leg
    bends its knee forwards. Returns the leg's pixels."""
    foot_y = GROUND_ROW - lift
    foot_x = hip_x + foot_dx
    knee_y = hip_y + (foot_y - hip_y) // 2
    knee_x = round((hip_x + foot_x) / 2) + (2 if lift > 0 else 0)
    pixels = {(hip_x + k, hip_y) for k in range(3)}

    def segment(x0, y0, x1, y1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            pixels.update({(x, y), (x + 1, y)})

    segment(hip_x, hip_y, knee_x, knee_y)
    segment(knee_x, knee_y, foot_x, foot_y - 1)
    for k in range(3):
        pixels.add((foot_x + k, foot_y))
    for x, y in pixels:
        canvas.put(x, y, letter)
    return pixels


def separate(canvas, front, back):
    """Outlines the front leg where it lies over the back leg, so both read at 24 px."""
    for x, y in back - front:
        if any((x + dx, y + dy) in front for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            canvas.put(x, y, "M")


def draw_arm(canvas, x, y, pose):
    """A small arm: 'down', 'forward', 'back' or 'up'."""
    shapes = {
        "down": [(0, 0), (1, 0), (1, 1), (2, 1)],
        "forward": [(0, 0), (1, 0), (2, 0), (2, -1)],
        "back": [(0, 0), (-1, 1), (0, 1), (-1, 2)],
        "up": [(0, 0), (1, 0), (1, -1), (2, -2)],
    }
    for px, py in shapes[pose]:
        canvas.put(x + px, y + py, "B")


# Running legs: foot offset from the hip and lift, one pose per frame of the cycle.
RUN_POSES = [(3, 0), (0, 0), (-3, 0), (-3, 2), (2, 3)]


def compose(body_dy=0, body_dx=0, near=(1, 0), far=(-1, 0), eye="open", arm="down",
            legs=True, extra=None, body=BODY, hip_row=HIP_ROW):
    canvas = Canvas()
    far_pixels = set()
    if legs:
        far_pixels = draw_leg(canvas, FAR_HIP + body_dx, hip_row + body_dy, far[0], far[1], "S")
    canvas.stamp(body, body_dx, body_dy)
    ex, ey = EYE
    for y, row in enumerate(EYES[eye]):
        for x, letter in enumerate(row):
            canvas.put(ex + x + body_dx, ey + y + body_dy, letter if letter != "." else "B")
    if legs:
        near_pixels = draw_leg(canvas, NEAR_HIP + body_dx, hip_row + body_dy, near[0], near[1], "B")
        body_rows = {y for y in range(FRAME) if y <= hip_row + body_dy}
        separate(canvas, near_pixels, {p for p in far_pixels if p[1] not in body_rows})
    if arm:
        draw_arm(canvas, ARM[0] + body_dx, ARM[1] + body_dy, arm)
    if extra:
        extra(canvas)
    return canvas


def zzz(canvas, step):
    """Small sleeping letters over the head: one, then two, then both drifting up."""
    small = [(0, 0), (1, 0), (1, 1), (0, 1)]
    big = [(0, 0), (1, 0), (2, 0), (1, 1), (0, 2), (1, 2), (2, 2)]
    rise = 1 if step == 2 else 0
    canvas.stamp_points(small, 19, 5 - rise, "Z")
    if step >= 1:
        canvas.stamp_points(big, 21, 1 - rise + (1 if step == 1 else 0), "Z")


def frames():
    out = []
    # 0-3 idle: breathing and a blink.
    stand_near, stand_far = (0, 0), (0, 0)
    out.append(compose(0, near=stand_near, far=stand_far))
    out.append(compose(1, near=stand_near, far=stand_far))
    out.append(compose(1, near=stand_near, far=stand_far))
    out.append(compose(0, near=stand_near, far=stand_far, eye="closed"))
    # 4-8 running: each leg walks through the poses, half a cycle apart; the body rises between steps.
    bob = [0, -1, 0, 0, -1]
    arms = ["back", "down", "forward", "forward", "down"]
    for i in range(5):
        near = RUN_POSES[i]
        far = RUN_POSES[(i + 2) % 5]
        out.append(compose(bob[i], near=near, far=far, arm=arms[i]))
    # 9-11 jump: crouch, up with tucked legs, land.
    out.append(compose(1, near=(1, 0), far=(-1, 0), arm="back"))
    out.append(compose(-3, near=(2, 3), far=(-1, 2), arm="up"))
    out.append(compose(0, near=(2, 0), far=(-2, 0), arm="forward"))
    # 12-13 hurt.
    out.append(compose(0, body_dx=-1, near=(0, 0), far=(-2, 0), eye="hurt", arm="up"))
    out.append(compose(1, body_dx=-1, near=(0, 0), far=(-2, 0), eye="hurt", arm="forward"))
    # 14-16 crouching and creeping.
    out.append(compose(2, near=(2, 0), far=(-2, 0)))
    out.append(compose(2, near=(3, 0), far=(-1, 0), arm="forward"))
    out.append(compose(2, near=(0, 0), far=(1, 0), arm="forward"))
    # 17-20 cheering: hop with the arm up.
    out.append(compose(0, near=stand_near, far=stand_far, eye="happy", arm="up"))
    out.append(compose(-2, near=(1, 2), far=(-2, 2), eye="happy", arm="up"))
    out.append(compose(0, near=stand_near, far=stand_far, eye="happy", arm="forward"))
    out.append(compose(-1, near=(1, 1), far=(-2, 1), eye="happy", arm="up"))
    # 21-23 sleeping, lying down.
    for step in range(3):
        out.append(compose(3 + (step % 2), near=(3, 0), far=(2, 0), eye="closed", arm=None,
                           extra=lambda c, s=step: zzz(c, s)))
    assert len(out) == FRAMES
    return out


def render(canvas, palette):
    body, shade, light, plates, belly, outline = (hex_rgb(c) for c in palette)
    colours = {"B": body, "S": shade, "H": light, "D": plates, "W": belly, "C": CHEEK,
               "M": outline, "P": PUPIL, "E": EYE_WHITE, "Z": outline}
    pixels = [[(0, 0, 0, 0)] * FRAME for _ in range(FRAME)]
    for y in range(FRAME):
        for x in range(FRAME):
            letter = canvas.get(x, y)
            if letter in colours:
                pixels[y][x] = colours[letter] + (255,)
    for y in range(FRAME):
        for x in range(FRAME):
            if canvas.get(x, y) == "." and any(
                    canvas.get(x + dx, y + dy) not in ".Z" for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                pixels[y][x] = outline + (255,)
    return pixels


def strip(name):
    canvases = frames()
    palette = PALETTES[name]
    rows = [[] for _ in range(FRAME)]
    for canvas in canvases:
        pixels = render(canvas, palette)
        for y in range(FRAME):
            rows[y].extend(pixels[y])
    return rows


def shadow():
    """A soft oval under the feet."""
    pixels = [[(0, 0, 0, 0)] * FRAME for _ in range(FRAME)]
    cx, cy, rx, ry = 11.5, 21.5, 8.5, 2.2
    for y in range(FRAME):
        for x in range(FRAME):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d <= 1.0:
                alpha = 70 if d > 0.45 else 105
                pixels[y][x] = (20, 20, 40, alpha)
    return pixels


def enlarge(rows, factor, grid=None):
    out = []
    for y, row in enumerate(rows):
        big = []
        for x, px in enumerate(row):
            for k in range(factor):
                on_grid = grid and (x % grid == 0 and k == 0)
                big.append((255, 0, 255, 255) if on_grid else (px if px[3] else (236, 240, 245, 255)))
        for _ in range(factor):
            out.append(big)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=OUT_DIR)
    parser.add_argument("--preview", help="also write 8x enlarged strips into this folder")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name in PALETTES:
        rows = strip(name)
        write_png(os.path.join(args.out, f"dino_{name}.png"), FRAME * FRAMES, FRAME, rows)
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            big = enlarge(rows, 6, FRAME)
            write_png(os.path.join(args.preview, f"dino_{name}_x6.png"), len(big[0]), len(big), big)
    write_png(os.path.join(args.out, "dino_shadow.png"), FRAME, FRAME, shadow())


if __name__ == "__main__":
    main()
