#!/usr/bin/python3
"""Summarises a saved-quote folder after a conversion, read with dbfread (independent of the
engine that wrote it): one line per live client (by last name, sorted) with the row counts of
each of its live quotes, and the live rows of the personal auto tables that belong to no live
quote. Two folders that hold the same conversion print the same text. Given several folders,
it prints each one's summary after a line "== <folder>", so that a test judging many folders
pays for one interpreter start.

usage: conversion_summary.py <quote folder> [<quote folder>...]"""
import os
import sys

from dbfread import DBF

AUTO = ["Driver.dbf", "Vehicle.dbf", "Coverage.dbf", "Usage.dbf", "Plan.dbf", "ITEMLIST.DBF"]


def find(folder, name):
    for f in os.listdir(folder):
        if f.lower() == name.lower():
            return os.path.join(folder, f)
    return None


def rows(folder, name):
    path = find(folder, name)
    if path is None:
        return []
    return list(DBF(path, lowernames=True, char_decode_errors="strict"))


def summarise(folder):
    quotes = {}
    for q in rows(folder, "Quote.DBF"):
        quotes[q["quoteid"]] = q["custid"]
    counts = {qid: [0] * len(AUTO) for qid in quotes}
    orphans = []
    for i, table in enumerate(AUTO):
        for r in rows(folder, table):
            quote = r["quote"] if "quote" in r else r["id"]
            if quote in counts:
                counts[quote][i] += 1
            else:
                orphans.append("%s:%s" % (table, quote))
    lines = []
    for c in rows(folder, "Client.DBF"):
        mine = sorted(",".join(map(str, counts[q])) for q, cust in quotes.items() if cust == c["clientid"])
        notes = (c.get("notes") or "").count("***Imported from old Quenby")
        lines.append("%s:%s notes=%d" % (c["last"].strip(), "/".join(mine), notes))
    lines.sort()
    clients = {c["clientid"] for c in rows(folder, "Client.DBF")}
    homeless = sum(1 for cust in quotes.values() if cust not in clients)
    return "\n".join(lines) + "\norphan rows=%s quotes without client=%d\n" % (" ".join(orphans) or "none", homeless)


def main():
    folders = sys.argv[1:]
    if len(folders) == 1:
        sys.stdout.write(summarise(folders[0]))
        return
    for folder in folders:
        sys.stdout.write("== %s\n%s" % (folder, summarise(folder)))


if __name__ == "__main__":
    main()
