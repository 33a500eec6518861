#!/usr/bin/python3
"""Reads a saved-quote folder with dbfread, independently of the suite's engine, and judges it.

Every table's length must match its header (header length plus count times record length,
allowing the end-of-file mark): no partial row, no count past the end. Every live quote row
must have exactly one live client row, and exactly the rows its shape owns in every line
table (the shape is the first word of the quote's description, as tests/support/SaveProof.h
saves it); no line row may belong to no live quote; quote ids and client ids are distinct.

Prints "quote <id> <description>" for every live quote, "deleted <table> <count>" for every
table read (its rows marked deleted) and "fault <what>" for each fault; exits 1 when there was
a fault.

With --serve it judges one folder per line of its standard input, each answered as above and
closed by "end <status>" (0, 1 for a fault, 2 when the check itself failed), until the input
ends: a test that judges many folders starts the reader (most of a check's cost) only once.
"""
import collections
import os
import struct
import sys
import traceback

import dbfread

# The rows a whole quote of each shape owns: table -> count. Tables not named hold none.
SHAPES = {
    "home": {"HomeGen.DBF": 1, "Supp_HomeGen.dbf": 1, "CUSTHOEN.DBF": 4, "CUSTSCHD.DBF": 1, "CUSTALRM.DBF": 1,
             "CUSTUEND.DBF": 1, "HomeLosses.DBF": 1},
    "fire": {"HomeGen.DBF": 1, "Supp_HomeGen.dbf": 1, "CUSTHOEN.DBF": 4, "CUSTALRM.DBF": 1, "CUSTUEND.DBF": 1,
             "LCOnFly.dbf": 2},
    "auto": {"Profile.dbf": 1, "Plan.dbf": 1, "Driver.dbf": 3, "Vehicle.dbf": 2, "Usage.dbf": 3, "Coverage.dbf": 2,
             "PlanOpt.dbf": 1, "Violat.dbf": 1, "ITEMLIST.DBF": 1, "DrvrCovs.dbf": 3},
    "umb": {"UmbStore.dbf": 4},
    "none": {},
}
# Every quote keeps these, whatever its line.
COMMON = {"SubData2.dbf": 2, "QtItems.dbf": 1}
# The column that names a row's quote.
OWNER = {
    "HomeGen.DBF": "QUOTEID", "Supp_HomeGen.dbf": "QUOTEID", "HomeLosses.DBF": "QUOTEID", "UmbStore.dbf": "QUOTEID",
    "CUSTHOEN.DBF": "CUST_NUM", "CUSTSCHD.DBF": "CUST_NUM", "CUSTALRM.DBF": "CUST_NUM", "CUSTUEND.DBF": "CUST_NUM",
    "LCOnFly.dbf": "QUOTE_ID", "Profile.dbf": "KEY",
    "Plan.dbf": "ID", "Driver.dbf": "ID", "Vehicle.dbf": "ID", "ITEMLIST.DBF": "ID", "SubData2.dbf": "ID",
    "QtItems.dbf": "ID",
    "Usage.dbf": "QUOTE", "Coverage.dbf": "QUOTE", "PlanOpt.dbf": "QUOTE", "Violat.dbf": "QUOTE",
}

faults = []


def find(folder, name):
    """The file of `name` in the folder, whatever the case of its letters."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def read(folder, name):
    path = find(folder, name)
    if path is None:
        faults.append("%s is missing" % name)
        return []
    with open(path, "rb") as f:
        head = f.read(12)
    size = os.path.getsize(path)
    if len(head) < 12:
        faults.append("%s: %d bytes, no whole header" % (name, size))
        return []
    count, header_len, record_len = struct.unpack("<IHH", head[4:12])
    whole = header_len + count * record_len
    if size not in (whole, whole + 1):
        faults.append("%s: header says %d rows of %d bytes after %d, file holds %d bytes (%.2f rows)"
                      % (name, count, record_len, header_len, size, (size - header_len) / float(record_len or 1)))
    # Every row begins with its mark, live (space) or deleted (*): any other byte is a row the
    # file never held whole (which the reader would skip without a word).
    with open(path, "rb") as f:
        data = f.read()
    torn = [i + 1 for i in range(count)
            if header_len + i * record_len < len(data) and data[header_len + i * record_len] not in b" *"]
    if torn:
        faults.append("%s: %d rows with no live or deleted mark (first: row %d)" % (name, len(torn), torn[0]))
    try:
        table = dbfread.DBF(path, load=True, ignore_missing_memofile=True, char_decode_errors="replace")
        print("deleted %s %d" % (name, len(table.deleted)))
        return [dict((k.upper(), v) for k, v in r.items()) for r in table.records]
    except Exception as e:  # a table the reader cannot read is a fault, not a crash of the check
        faults.append("%s: unreadable: %s" % (name, e))
        return []


def as_id(value):
    if value is None:
        return 0
    try:
        return int(str(value).strip() or 0)
    except ValueError:
        return -1


def main(folder):
    quotes = read(folder, "Quote.DBF")
    clients = read(folder, "Client.DBF")
    client_ids = collections.Counter(as_id(c["CLIENTID"]) for c in clients)
    for cid, n in sorted(client_ids.items()):
        if n > 1:
            faults.append("client id %d on %d live client rows" % (cid, n))
    quote_ids = collections.Counter(as_id(q["QUOTEID"]) for q in quotes)
    for qid, n in sorted(quote_ids.items()):
        if n > 1:
            faults.append("quote id %d on %d live quote rows" % (qid, n))
    live = {}
    for q in quotes:
        qid = as_id(q["QUOTEID"])
        desc = (q.get("DESC") or "").strip()
        live[qid] = desc
        print("quote %d %s" % (qid, desc))
        shape = desc.split(" ")[0] if desc else ""
        if shape not in SHAPES:
            faults.append("quote %d has no known shape: %r" % (qid, desc))
        if client_ids.get(as_id(q["CUSTID"]), 0) != 1:
            faults.append("quote %d: its client %d has %d live rows"
                          % (qid, as_id(q["CUSTID"]), client_ids.get(as_id(q["CUSTID"]), 0)))
    tables = set(COMMON) | set(t for s in SHAPES.values() for t in s)
    rows = dict((t, read(folder, t)) for t in sorted(tables))
    # Driver coverages name their driver's row key, not the quote.
    driver_owner = dict((as_id(r["KEY"]), as_id(r["ID"])) for r in rows["Driver.dbf"])
    for table in sorted(tables):
        owned = collections.Counter()
        for r in rows[table]:
            owner = driver_owner.get(as_id(r["ID"]), -1) if table == "DrvrCovs.dbf" else as_id(r[OWNER[table]])
            owned[owner] += 1
        for owner, n in sorted(owned.items()):
            if owner not in live:
                faults.append("%s: %d live rows of no live quote (%d)" % (table, n, owner))
        for qid, desc in sorted(live.items()):
            shape = SHAPES.get(desc.split(" ")[0] if desc else "", {})
            want = COMMON.get(table, shape.get(table, 0))
            if owned.get(qid, 0) != want:
                faults.append("quote %d (%s): %d rows in %s, a whole quote has %d"
                              % (qid, desc, owned.get(qid, 0), table, want))
    for f in faults:
        print("fault " + f)
    return 1 if faults else 0


def serve():
    for line in sys.stdin:
        folder = line.rstrip("\n")
        del faults[:]
        try:
            status = main(folder)
        except Exception:  # the check failed: said so, not taken for a folder without faults
            print("check failed: " + traceback.format_exc().replace("\n", " | "))
            status = 2
        print("end %d" % status, flush=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve()
    else:
        sys.exit(main(sys.argv[1]))
