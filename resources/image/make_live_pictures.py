#!/usr/bin/env python3
"""Writes the live window's small pictures (run from this folder; the PNG files
are kept in the repository beside this script):

    video_recording.png  the recording mark's animation: a strip of four
                         16 by 16 frames, a red dot that grows and shrinks
"""
import struct
import zlib


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    raw = b""
    for y in range(height):
        raw += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def recording(x, y):
    frame, fx = divmod(x, 16)
    radius = (3, 5, 7, 5)[frame]
    dx, dy = fx - 7.5, y - 7.5
    if dx * dx + dy * dy <= radius * radius:
        return (230, 40, 40, 255)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    png("video_recording.png", 64, 16, recording)
