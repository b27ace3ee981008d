#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/: small DC6
files (frame sets, tiles, damaged streams), PCX files (plain, padded, runs
across scan lines, origins, uncompressed, 1/2/4 bits, bit planes, 24-bit
colour, each version) and round-trip settings."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def dc6(blocks, termination=0xEE):
    """blocks: (width, height, offset_x, offset_y, stream) tuples."""
    out = struct.pack("<iii", 6, 1, 0) + bytes([termination] * 4) + struct.pack("<ii", 1, len(blocks))
    offset = 24 + 4 * len(blocks)
    table, body = b"", b""
    for w, h, ox, oy, stream in blocks:
        table += struct.pack("<I", offset)
        block = struct.pack("<iiiiiiii", 0, w, h, ox, oy, 0, offset + 35 + len(stream), len(stream))
        block += stream + b"\xee\xee\xee"
        body += block
        offset += len(block)
    return out + table + body


def pcx(width, height, codes, bytes_per_line=0, planes=1, bits=8, version=5, encoding=1, xmin=0, ymin=0,
        header_map=bytes(48)):
    header = struct.pack("<BBBBHHHHHH", 10, version, encoding, bits, xmin, ymin, xmin + width - 1,
                         ymin + height - 1, width, height)
    header += header_map + bytes((0, planes)) + struct.pack("<HH", bytes_per_line or width, 1)
    return header + bytes(128 - len(header)) + codes


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    row = bytes([4, 1, 2, 3, 4, 0x80])
    write("dc6", "frames", dc6([(4, 2, 1, 0, row * 2), (2, 1, 0, -3, bytes([0x81, 1, 9, 0x80]))]))
    write("dc6", "tiles", dc6([(256, 1, 0, 0, bytes([0x7F]) + bytes(127) + bytes([0x7F]) + bytes(127) + bytes([2, 5, 6, 0x80])),
                               (3, 2, 0, 0, bytes([3, 7, 8, 9, 0x80, 0x83, 0x80]))]))
    write("dc6", "overruns", dc6([(4, 3, 0, 0, bytes([6, 1, 2, 3, 4, 5, 6, 0x85, 0x80, 0x00, 0x80, 1, 2]))]))
    write("dc6", "early-end", dc6([(2, 3, 0, 0, bytes([1, 5, 0x80, 0xCD, 0xCD, 0xCD, 1, 6, 0x80]))], 0xCD))
    write("dc6", "cut", dc6([(8, 8, 0, 0, bytes([0x7F, 1, 2]))])[:-3])

    write("pcx", "plain", pcx(3, 2, bytes([1, 2, 0xC1, 200, 4, 5, 6, 0x0C]) + bytes(768)))
    write("pcx", "padded", pcx(3, 3, bytes([1, 2, 3, 0, 0xC5, 7, 9, 4, 0, 0xC0, 1]), bytes_per_line=4))
    write("pcx", "run-across", pcx(4, 3, bytes([0xC6, 9, 1, 2, 0xC3, 8, 0xC1, 200, 7, 6, 5, 4])))
    write("pcx", "planes", pcx(2, 2, bytes([1, 2, 3, 4, 5, 6]), planes=3))
    write("pcx", "short", pcx(40, 40, bytes([0xFF, 1] * 10)))
    colours = bytes(range(100, 148))
    write("pcx", "origin", pcx(2, 2, bytes([0xC1, 200, 5, 0xC2, 7, 0x0C]) + bytes(768), xmin=10, ymin=5))
    write("pcx", "uncompressed", pcx(3, 2, bytes([1, 200, 3, 9, 0xC5, 5, 255]), bytes_per_line=4, encoding=0))
    write("pcx", "1bit", pcx(10, 2, bytes([0xB0, 0x40, 0xC1, 0xFF, 0xC1, 0xC0]), bytes_per_line=2, bits=1,
                             version=2, header_map=colours))
    write("pcx", "2bit", pcx(5, 2, bytes([0x1B, 0x80, 0xC2, 0xE4]), bytes_per_line=2, bits=2, version=0))
    write("pcx", "4bit", pcx(3, 2, bytes([0x1F, 0xA0, 0xC2, 0x34]), bytes_per_line=2, bits=4, version=3,
                             header_map=colours))
    write("pcx", "1bit-4planes", pcx(8, 2, bytes([0xC3, 0xFF, 0x0F, 0xC4, 0x00]), bytes_per_line=1, bits=1,
                                     planes=4, version=4, header_map=colours))
    write("pcx", "1bit-3planes", pcx(1, 2, bytes([0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0x80]), bytes_per_line=2,
                                     bits=1, planes=3, version=1))
    write("pcx", "24bit", pcx(2, 2, bytes([10, 20, 30, 40, 50, 0xC3, 200, 1, 2, 3, 4]), bytes_per_line=2, planes=3))
    write("pcx", "24bit-uncompressed", pcx(2, 1, bytes([10, 20, 30, 40, 250, 0xC3]), planes=3, encoding=0))

    write("roundtrip", "opaque", bytes([5, 0, 3, 0, 0]) + bytes(range(40)))
    write("roundtrip", "transparent", bytes([44, 1, 2, 1, 0]) + bytes([0] * 130 + [7, 7, 0, 9] * 10))
    write("roundtrip", "outside-range", bytes([9, 0, 1, 3, 44]) + bytes([44, 1, 2, 255]))
    write("roundtrip", "escapes", bytes([200, 0, 4, 0, 192]) + bytes(range(192, 256)))


if __name__ == "__main__":
    main()
