#!/usr/bin/env python3
"""Writes the kit test's small pictures: flat-colour PNGs, a state strip and a
two-frame GIF. Run from this folder; the outputs are committed."""
import struct
import zlib


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


def gif(path, width, height, frames, palette, delay_cs):
    """frames: list of functions (x, y) -> palette index (0..3)."""
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0)
    out += b"".join(bytes(c) for c in palette)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        # LZW with code size 2; a clear code before every pixel keeps codes 3 bits wide
        bits, nbits, data = 0, 0, bytearray()
        for y in range(height):
            for x in range(width):
                for code in (4, frame(x, y)):
                    bits |= code << nbits
                    nbits += 3
                    while nbits >= 8:
                        data.append(bits & 0xFF)
                        bits >>= 8
                        nbits -= 8
        bits |= 5 << nbits
        nbits += 3
        while nbits > 0:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
        out += b"\x02"
        for i in range(0, len(data), 255):
            block = bytes(data[i:i + 255])
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)


png("red16.png", 16, 16, lambda x, y: (255, 0, 0, 255))
# four 20x20 button states side by side: normal, hover, pushed, disabled
states = [(40, 160, 40), (60, 200, 60), (20, 100, 20), (160, 160, 160)]
png("btn_states.png", 80, 20, lambda x, y: states[x // 20] + (255,))
# half-transparent blue over whatever lies below
png("half_blue.png", 8, 8, lambda x, y: (0, 0, 255, 128))
# a mask: transparent left half, opaque right half
png("half_mask.png", 8, 2, lambda x, y: (255, 255, 255, 0 if x < 4 else 255))
gif("two_frames.gif", 10, 10, [lambda x, y: 1, lambda x, y: 2],
    [(0, 0, 0), (255, 255, 0), (0, 255, 255), (255, 255, 255)], 5)
