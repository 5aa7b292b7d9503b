#!/usr/bin/env python3
"""Reads a report archive with Python's zipfile and checks every header
field byte by byte, in the local and the central headers alike.

Prints one JSON object: {"entries": [{"name", "method", "time", "size",
"flags", "data"}]} where "data" is the text (UTF-8, replacement for bad
bytes) of entries up to 64 KiB and null beyond. Any broken rule is printed
on standard error and makes the exit status 1.
"""
import json
import struct
import sys
import zipfile

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    archive = zipfile.ZipFile(path)
    check(archive.comment == b"", "archive comment is not empty")
    check(archive.testzip() is None, "a CRC does not match")
    entries = []
    for info in archive.infolist():
        name = info.filename
        is_dir = name.endswith("/")
        # Central header, as zipfile read it.
        check(info.create_version == 46 and info.create_system == 3, f"{name}: version made by is not 0x032E")
        zip64 = info.header_offset >= 0xFFFFFFFF
        check(info.extract_version == (45 if zip64 else 20), f"{name}: version needed {info.extract_version}")
        high = any(b >= 0x80 for b in info.orig_filename.encode("utf-8"))
        check(info.flag_bits == (0x800 if high else 0), f"{name}: flags {info.flag_bits:#x}")
        check(info.compress_type == (0 if is_dir else 8), f"{name}: method {info.compress_type}")
        check(info.external_attr == (0x41ED0000 if is_dir else 0x81A40000), f"{name}: external {info.external_attr:#x}")
        check(info.internal_attr == 0, f"{name}: internal attributes {info.internal_attr}")
        check(info.comment == b"", f"{name}: entry comment")
        if zip64:
            check(info.extra == struct.pack("<HHQ", 1, 8, info.header_offset), f"{name}: ZIP64 extra")
        else:
            check(info.extra == b"", f"{name}: extra field {info.extra!r}")
        # Local header: the same fields, written in place, no data descriptor.
        off = info.header_offset
        (sig, need, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen) = struct.unpack(
            "<IHHHHHIIIHH", raw[off:off + 30])
        check(sig == 0x04034B50, f"{name}: local header signature")
        check(need == info.extract_version, f"{name}: local version needed {need}")
        check(flags == info.flag_bits and not flags & 0x8, f"{name}: local flags {flags:#x}")
        check(method == info.compress_type, f"{name}: local method")
        dos_time = (info.date_time[3] << 11) | (info.date_time[4] << 5) | (info.date_time[5] // 2)
        dos_date = ((info.date_time[0] - 1980) << 9) | (info.date_time[1] << 5) | info.date_time[2]
        check((mtime, mdate) == (dos_time, dos_date), f"{name}: local time differs")
        check((crc, csize, usize) == (info.CRC, info.compress_size, info.file_size), f"{name}: local CRC or sizes")
        check(raw[off + 30:off + 30 + nlen] == info.orig_filename.encode("utf-8" if high else "ascii"),
              f"{name}: local name")
        check(xlen == 0, f"{name}: local extra field")
        data = archive.read(info) if info.file_size <= 65536 else None
        entries.append({
            "name": name,
            "method": info.compress_type,
            "time": "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
            "size": info.file_size,
            "crc": info.CRC,
            "flags": info.flag_bits,
            "data": None if data is None else data.decode("utf-8", "replace"),
        })
    print(json.dumps({"entries": entries}))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
