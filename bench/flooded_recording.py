"""Writes a recording as a hostile file is made: records of 64 KiB of zeros,
compressed once and repeated, so that a file of megabytes decompresses to
gigabytes (about a thousandfold).

    python3 bench/flooded_recording.py FILE GIB
"""
import struct
import sys
import zlib

path, gib = sys.argv[1], int(sys.argv[2])
# A command on drive 0, a command block of zeros, data from the device,
# good status, no times, 64 KiB of zeros.
record = bytes([1, 0]) + bytes(12) + bytes([0, 1]) + bytes(12) + struct.pack("<I", 65536)
chunk = (record + bytes(65536)) * 64
compressor = zlib.compressobj(9)
start = compressor.flush(zlib.Z_FULL_FLUSH)  # the zlib header
packed = compressor.compress(chunk) + compressor.flush(zlib.Z_FULL_FLUSH)
again = compressor.compress(chunk) + compressor.flush(zlib.Z_FULL_FLUSH)
assert packed == again, "a chunk compresses differently the second time"
with open(path, "wb") as out:
    out.write(b"VELMREC\x1a" + struct.pack("<HHQH", 1, 0, 0, 0) + start)
    for _ in range(gib * 1024 * 1024 * 1024 // len(chunk)):
        out.write(packed)
