#!/usr/bin/env python3
"""Writes the programs' small pictures (run from this folder; the PNG files are
kept in the repository beside this script):

    video_recording.png   the recording mark's animation: a strip of four
                          16 by 16 frames, a red dot that grows and shrinks
    btn_title_*.png       title-bar buttons of both programs (close, minimise,
                          settings, refresh): 32 by 32
    ani_refresh.png       the refresh animation: eight 20 by 20 frames of the
                          refresh pictogram, each turned 45 degrees further
    btn_tile_*.png        video tile buttons (microphone, camera, screen, each
                          on and off): 24 by 24
    occupation_empty.png  the student's empty-centre picture: 800 by 437, the
                          drawing above the middle so that the caption the
                          placeholder puts 280/874 of its height below the
                          middle lies under it

A button picture is a strip of eight frames side by side: normal, hover,
pressed, disabled, then the same four while checked. Pictograms are drawn
with 4 by 4 samples per pixel so their edges are smooth.
"""
import math
import struct
import zlib


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw += b"\x00"
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def recording(x, y):
    frame, fx = divmod(x, 16)
    radius = (3, 5, 7, 5)[frame]
    dx, dy = fx - 7.5, y - 7.5
    if dx * dx + dy * dy <= radius * radius:
        return (230, 40, 40, 255)
    return (0, 0, 0, 0)


# ---- shapes in unit coordinates (0..1 across the picture); each is a test
# of one sample point


def seg(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= (w / 2) ** 2

    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w, a0=0.0, a1=360.0):
    """A circle's line of width w, from angle a0 to a1 (degrees, clockwise from 3 o'clock)."""

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a0 <= a <= a1) if a0 <= a1 else (a >= a0 or a <= a1)

    return inside


def box(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def frame_box(x0, y0, x1, y1, w, r=0.0):
    outer, inner = box(x0, y0, x1, y1, r), box(x0 + w, y0 + w, x1 - w, y1 - w, max(0.0, r - w))
    return lambda x, y: outer(x, y) and not inner(x, y)


def tri(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        s1, s2, s3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


# ---- pictograms


def close_glyph():
    return union(seg(0.34, 0.34, 0.66, 0.66, 0.07), seg(0.66, 0.34, 0.34, 0.66, 0.07))


def minimise_glyph():
    return seg(0.33, 0.52, 0.67, 0.52, 0.07)


def gear_glyph():
    teeth = [seg(0.5 + 0.17 * math.cos(a), 0.5 + 0.17 * math.sin(a), 0.5 + 0.27 * math.cos(a),
                 0.5 + 0.27 * math.sin(a), 0.1) for a in (i * math.pi / 4 for i in range(8))]
    return minus(union(disc(0.5, 0.5, 0.2), *teeth), disc(0.5, 0.5, 0.08))


def refresh_glyph():
    # a circle open at the top right, its arrow head at the open end
    return union(ring(0.5, 0.5, 0.19, 0.07, 330, 270), tri(0.5, 0.2, 0.64, 0.31, 0.5, 0.42))


def mic_glyph():
    return union(box(0.41, 0.18, 0.59, 0.56, 0.09), ring(0.5, 0.47, 0.17, 0.06, 0, 180),
                 seg(0.5, 0.64, 0.5, 0.78, 0.06), seg(0.38, 0.79, 0.62, 0.79, 0.06))


def camera_glyph():
    return union(box(0.18, 0.32, 0.62, 0.68, 0.06), tri(0.6, 0.5, 0.82, 0.33, 0.82, 0.67))


def screen_glyph():
    return union(frame_box(0.18, 0.24, 0.82, 0.66, 0.07, 0.04), seg(0.5, 0.66, 0.5, 0.76, 0.07),
                 seg(0.34, 0.78, 0.66, 0.78, 0.07))


def crossed(glyph):
    """The glyph with a slash from top left to bottom right and a gap beside it."""
    slash = seg(0.2, 0.2, 0.8, 0.8, 0.07)
    gap = seg(0.2, 0.2, 0.8, 0.8, 0.17)
    return union(minus(glyph, gap), slash)


# ---- button strips

SAMPLES = 4


def coverage(shape, px, py, size):
    hit = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if shape((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size):
                hit += 1
    return hit / (SAMPLES * SAMPLES)


def over(top, alpha, bottom):
    """top (r, g, b) with alpha over bottom (r, g, b, a)."""
    ba = bottom[3] / 255.0
    oa = alpha + ba * (1 - alpha)
    if oa <= 0:
        return (0, 0, 0, 0)
    rgb = tuple(int(round((t * alpha + b * ba * (1 - alpha)) / oa)) for t, b in zip(top, bottom[:3]))
    return rgb + (int(round(oa * 255)),)


def button_strip(path, size, glyph, looks, rounding=0.2):
    """looks: eight (fill (r, g, b, a) or None, glyph (r, g, b, a), ring (r, g, b) or None)."""
    back = box(0.0, 0.0, 1.0, 1.0, rounding)
    edge = minus(back, box(0.09, 0.09, 0.91, 0.91, max(0.0, rounding - 0.09)))
    cover = {}
    for py in range(size):
        for px in range(size):
            cover[px, py] = (coverage(back, px, py, size), coverage(edge, px, py, size), coverage(glyph, px, py, size))

    def pixel(x, y):
        frame, fx = divmod(x, size)
        fill, ink, ring_colour = looks[frame]
        b, e, g = cover[fx, y]
        out = (0, 0, 0, 0)
        if fill:
            out = over(fill[:3], b * fill[3] / 255.0, out)
        if ring_colour:
            out = over(ring_colour, e, out)
        return over(ink[:3], g * ink[3] / 255.0, out)

    png(path, size * 8, size, pixel)


WHITE = (255, 255, 255, 255)


def title_looks(hover_fill, pressed_fill):
    # on the bar's own colour: no fill until the pointer comes
    return [
        (None, WHITE, None),
        (hover_fill, WHITE, None),
        (pressed_fill, WHITE, None),
        (None, (255, 255, 255, 110), None),
        ((255, 255, 255, 70), WHITE, (255, 255, 255)),
        (hover_fill, WHITE, (255, 255, 255)),
        (pressed_fill, WHITE, (255, 255, 255)),
        ((255, 255, 255, 40), (255, 255, 255, 110), None),
    ]


def tile_looks(fill, hover, pressed):
    # opaque: the tiles lie on the colour-key layer
    disabled = ((42, 49, 59, 255), (150, 160, 172, 255), None)
    return [
        (fill, WHITE, None),
        (hover, WHITE, None),
        (pressed, WHITE, None),
        disabled,
        (fill, WHITE, (255, 255, 255)),
        (hover, WHITE, (255, 255, 255)),
        (pressed, WHITE, (255, 255, 255)),
        disabled,
    ]


def turned(shape, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return lambda x, y: shape(0.5 + (x - 0.5) * ca + (y - 0.5) * sa, 0.5 - (x - 0.5) * sa + (y - 0.5) * ca)


def animation_strip(path, size, frames):
    cover = [[coverage(f, px, py, size) for px in range(size)] for f in frames for py in range(size)]

    def pixel(x, y):
        frame, fx = divmod(x, size)
        return (255, 255, 255, int(round(cover[frame * size + y][fx] * 255)))

    png(path, size * len(frames), size, pixel)


def occupation(x, y):
    """A teacher at a board, light on the placeholder's blue."""
    u, v = (x + 0.5) / 800.0, (y + 0.5) / 437.0
    # the drawing in unit coordinates of a square 437 high, centred
    sx, sy = (u - 0.5) * 800.0 / 437.0 + 0.5, v
    if _occupation_shape(sx, sy):
        return (255, 255, 255, 255)
    if _occupation_board(sx, sy):
        return (58, 96, 150, 255)
    return (184, 199, 224, 255)


_occupation_board = box(0.12, 0.14, 0.7, 0.52, 0.02)
_occupation_shape = union(
    frame_box(0.12, 0.14, 0.7, 0.52, 0.02, 0.02),
    seg(0.2, 0.26, 0.5, 0.26, 0.025), seg(0.2, 0.34, 0.44, 0.34, 0.025), seg(0.2, 0.42, 0.56, 0.42, 0.025),
    disc(0.8, 0.3, 0.055), box(0.73, 0.38, 0.87, 0.62, 0.05), seg(0.74, 0.42, 0.64, 0.36, 0.035))


if __name__ == "__main__":
    png("video_recording.png", 64, 16, recording)
    hover, pressed = (255, 255, 255, 55), (0, 0, 0, 70)
    red_hover, red_pressed = (196, 43, 28, 255), (165, 35, 20, 255)
    button_strip("btn_title_close.png", 32, close_glyph(), title_looks(red_hover, red_pressed))
    button_strip("btn_title_min.png", 32, minimise_glyph(), title_looks(hover, pressed))
    button_strip("btn_title_settings.png", 32, gear_glyph(), title_looks(hover, pressed))
    button_strip("btn_title_refresh.png", 32, refresh_glyph(), title_looks(hover, pressed))
    animation_strip("ani_refresh.png", 20, [turned(refresh_glyph(), 45 * i) for i in range(8)])
    on = ((30, 123, 52, 255), (38, 145, 64, 255), (24, 100, 42, 255))
    off = ((70, 80, 94, 255), (88, 99, 114, 255), (56, 64, 76, 255))
    for name, glyph in (("mic", mic_glyph()), ("camera", camera_glyph()), ("screen", screen_glyph())):
        button_strip("btn_tile_%s_on.png" % name, 24, glyph, tile_looks(*on))
        button_strip("btn_tile_%s_off.png" % name, 24, crossed(glyph), tile_looks(*off))
    SAMPLES = 1
    png("occupation_empty.png", 800, 437, occupation)
