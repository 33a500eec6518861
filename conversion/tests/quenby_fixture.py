#!/usr/bin/python3
"""Writes fixed-length record files of the old auto program from a JSON description, each
field packed at the offset given, independently of the reader under test.

{"files": [{"path": ..., "size": 804, "count": 5,
            "records": {"2": [[offset, "h", 2004], [offset, "s", "text"], [offset, "c", "Y"]]},
            "tail": 100}]}

"h" is a little-endian signed word, "s" text in Windows-1252 (no terminator), "c" one
character. "count" whole records, then "tail" extra zero bytes (a short last record)."""
import json
import struct
import sys


def build(f):
    size = f["size"]
    data = bytearray(size * f["count"] + f.get("tail", 0))
    for n, fields in f.get("records", {}).items():
        base = (int(n) - 1) * size
        for off, kind, value in fields:
            assert 0 <= off < size, (n, off)
            if kind == "h":
                struct.pack_into("<h", data, base + off, value)
            elif kind in ("s", "c"):
                raw = value.encode("cp1252")
                struct.pack_into("%ds" % len(raw), data, base + off, raw)
            else:
                raise ValueError(kind)
    with open(f["path"], "wb") as out:
        out.write(data)


def main():
    request = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
    for f in request["files"]:
        build(f)


if __name__ == "__main__":
    main()
