"""Writes a 64x32 RGB gradient as a PNG (no imaging library needed)."""
import struct
import sys
import zlib

W, H = 64, 32


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + b"".join(bytes((x * 4 % 256, y * 8 % 256, 128)) for x in range(W)) for y in range(H))
with open(sys.argv[1], "wb") as fh:
    fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
             + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
