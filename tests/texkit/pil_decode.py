#!/usr/bin/python3
"""Decodes one texkit DDS file with Pillow, an independent decoder.

usage: pil_decode.py <in.dds> <out.rgba> [<in.dds> <out.rgba>...]

BC5 files are read as texkit wrote them (DX10 header). Pillow reads BC1, BC3
and BC4 only under the legacy four-character codes, so for those the DX10
header is replaced by a legacy one naming DXT1, DXT5 or ATI1. Writes the
decoded level 0 as RGBA bytes (single-channel results in R, G and B 0, A 255).
"""
import io
import struct
import sys

from PIL import Image

LEGACY_FOURCC = {71: b"DXT1", 72: b"DXT1", 77: b"DXT5", 78: b"DXT5", 80: b"ATI1"}


def decode(source, target):
    data = open(source, "rb").read()
    dxgi = struct.unpack_from("<I", data, 128)[0]
    if dxgi in LEGACY_FOURCC:
        header = bytearray(data[:128])
        struct.pack_into("<4s", header, 84, LEGACY_FOURCC[dxgi])
        data = bytes(header) + data[148:]
    image = Image.open(io.BytesIO(data))
    image.load()
    width, height = image.size
    out = bytearray()
    if image.mode == "L":
        for v in image.getdata():
            out += bytes((v, 0, 0, 255))
    else:
        rgba = image.convert("RGBA")
        if image.mode == "RGB" and dxgi in (83,):
            # BC5: Pillow puts red and green in R and G; blue is its own fill.
            for r, g, _, _ in rgba.getdata():
                out += bytes((r, g, 0, 255))
        else:
            out += rgba.tobytes()
    if len(out) != width * height * 4:
        sys.exit("unexpected size")
    open(target, "wb").write(out)


for i in range(1, len(sys.argv) - 1, 2):
    decode(sys.argv[i], sys.argv[i + 1])
