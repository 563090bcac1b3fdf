"""Packs PNG images into a Windows icon file, every image stored as a 32-bit PNG entry.

Usage: ico.py OUTPUT.ico IMAGE.png...  (each image square, at most 256 pixels, 8-bit RGBA)
"""

import struct
import sys
import zlib


def png_header(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if zlib.crc32(data[12:29]) != struct.unpack(">I", data[29:33])[0]:
        raise ValueError("damaged IHDR chunk")
    return width, height, depth, colour_type


def pack(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for data in images:
        width, height, depth, colour_type = png_header(data)
        if width != height or width > 256 or depth != 8 or colour_type != 6:
            raise ValueError(f"icon images must be square 8-bit RGBA PNGs up to 256 px, got {width}x{height}")
        # A size of 256 is written as 0 in the one-byte fields.
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset))
        blobs.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


if __name__ == "__main__":
    target, *sources = sys.argv[1:]
    images = []
    for source in sources:
        with open(source, "rb") as f:
            images.append(f.read())
    with open(target, "wb") as f:
        f.write(pack(images))
