#!/usr/bin/env python3
"""Whole-process runs of the tarnix tool against the sqlite3 shell on the same rows.

Both sides run interleaved, one after the other, RUNS times each; the figures are medians of
the wall-clock times (and, with --callgrind, the instruction counts of one run each, which
do not wander with the machine's load).

  bench/process_bench.py BIN_DIR [--runs N] [--callgrind] [--only NAME,...]

Cases: append (100,000 rows in one transaction against .import, which inserts through one
prepared statement in one transaction), perrow (10,000 rows each written through on its own
against one autocommit INSERT each in WAL mode with synchronous=OFF), count (an 11 % HR range
of 10,000 rows), dump (1,000,000 rows to /dev/null). The rows have the lookup table's shape,
with an index on HR.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAPS = ["森丘", "沼地", "火山", "雪山", "密林", "砂漠"]
FIELDS = "QName:string:100 HR:integer Map:string:40 Area:string:40 Kisetsu:string:20 " \
         "Jikan:string:20 Houhou:string:40"
SQL_TABLE = ("CREATE TABLE List (QName TEXT, HR INTEGER, Map TEXT, Area TEXT, Kisetsu TEXT, "
             "Jikan TEXT, Houhou TEXT); CREATE INDEX ByHR ON List(HR);")


def write_rows(path, count):
    rnd = random.Random(42)
    with open(path, "w", encoding="utf-8") as f:
        f.write("QName\tHR\tMap\tArea\tKisetsu\tJikan\tHouhou\n")
        for i in range(count):
            f.write("素材%d\t%d\t%s\tエリア%d\t%s\t%s\t%s\n" % (
                i, rnd.randrange(999) + 1, MAPS[rnd.randrange(6)], rnd.randrange(12),
                "温暖期" if rnd.randrange(2) else "寒冷期", "昼" if rnd.randrange(2) else "夜",
                "採取" if rnd.randrange(3) else "剥ぎ取り"))


class Case:
    def __init__(self, work, tarnix, name, rows):
        self.work, self.tarnix, self.name, self.rows = work, tarnix, name, rows
        self.tsv = os.path.join(work, "rows%d.tsv" % rows)
        if not os.path.exists(self.tsv):
            write_rows(self.tsv, rows)

    def tarnix_db(self, fresh):
        d = os.path.join(self.work, "t_%s" % self.name)
        if fresh or not os.path.exists(d):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
            run([self.tarnix, "create", d, "List"] + FIELDS.split() + ["--index", "ByHR=HR"])
        return d

    def sqlite_db(self, fresh):
        p = os.path.join(self.work, "s_%s.db" % self.name)
        if fresh or not os.path.exists(p):
            if os.path.exists(p):
                os.remove(p)
            run(["sqlite3", p, SQL_TABLE])
        return p

    def fill(self):
        d = self.tarnix_db(True)
        run([self.tarnix, "append", d, "List", self.tsv, "--transaction"])
        p = self.sqlite_db(True)
        run(["sqlite3", p, ".mode tabs", ".import --skip 1 %s List" % self.tsv])


def write_inserts(tsv, path):
    """The rows of tsv as one autocommit INSERT each, after the pragmas of the per-row case."""
    with open(tsv, encoding="utf-8") as f, open(path, "w", encoding="utf-8") as out:
        out.write("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=OFF;\n")
        next(f)
        for line in f:
            cells = line.rstrip("\n").split("\t")
            values = ["'%s'" % c.replace("'", "''") for c in cells]
            values[1] = cells[1]
            out.write("INSERT INTO List VALUES (%s);\n" % ", ".join(values))


def run(cmd, out=subprocess.DEVNULL):
    subprocess.run(cmd, check=True, stdout=out)


def timed(cmd, out=subprocess.DEVNULL):
    start = time.perf_counter()
    run(cmd, out)
    return time.perf_counter() - start


def instructions(cmd, work):
    log = os.path.join(work, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + log] + cmd,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return 0


def cases(work, tarnix):
    """name -> (prepare(), tarnix command(), sqlite command()); prepare runs before each."""
    out = {}
    a = Case(work, tarnix, "append", 100000)
    out["append"] = (
        lambda: (a.tarnix_db(True), a.sqlite_db(True)),
        lambda: [tarnix, "append", a.tarnix_db(False), "List", a.tsv, "--transaction"],
        lambda: ["sqlite3", a.sqlite_db(False), ".mode tabs", ".import --skip 1 %s List" % a.tsv])
    r = Case(work, tarnix, "perrow", 10000)
    inserts = os.path.join(work, "inserts%d.sql" % r.rows)
    if not os.path.exists(inserts):
        write_inserts(r.tsv, inserts)
    out["perrow"] = (
        lambda: (r.tarnix_db(True), r.sqlite_db(True)),
        lambda: [tarnix, "append", r.tarnix_db(False), "List", r.tsv],
        lambda: ["sqlite3", r.sqlite_db(False), ".read %s" % inserts])
    c = Case(work, tarnix, "count", 10000)
    out["count"] = (
        c.fill,
        lambda: [tarnix, "count", c.tarnix_db(False), "List", "--index", "ByHR", "--from", "100",
                 "--to", "209"],
        lambda: ["sqlite3", c.sqlite_db(False),
                 "SELECT COUNT(*) FROM List WHERE HR BETWEEN 100 AND 209"])
    d = Case(work, tarnix, "dump", 1000000)
    out["dump"] = (
        d.fill,
        lambda: [tarnix, "dump", d.tarnix_db(False), "List"],
        lambda: ["sqlite3", d.sqlite_db(False), ".headers on", ".mode tabs",
                 "SELECT * FROM List"])
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bin")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--callgrind", action="store_true")
    p.add_argument("--only", default="append,perrow,count,dump")
    p.add_argument("--work", default=None, help="keep rows and tables here between runs")
    args = p.parse_args()
    tarnix = os.path.join(os.path.abspath(args.bin), "tarnix")
    work = args.work or tempfile.mkdtemp(prefix="tarnix_process_bench_")
    os.makedirs(work, exist_ok=True)
    all_cases = cases(work, tarnix)
    print("%-8s %10s %10s %7s %14s %14s %7s" % ("case", "ours s", "sqlite s", "ratio",
                                                "ours Ir", "sqlite Ir", "ratio"))
    for name in args.only.split(","):
        prepare, ours, theirs = all_cases[name]
        fills_once = name not in ("append", "perrow")
        if fills_once:
            prepare()
        t_ours, t_theirs = [], []
        with open(os.devnull, "w") as null:
            for _ in range(args.runs):
                if not fills_once:
                    prepare()
                t_ours.append(timed(ours(), null))
                t_theirs.append(timed(theirs(), null))
        mo, mt = statistics.median(t_ours), statistics.median(t_theirs)
        io = it = 0
        if args.callgrind:
            if not fills_once:
                prepare()
            io = instructions(ours(), work)
            it = instructions(theirs(), work)
        print("%-8s %10.4f %10.4f %7.2f %14d %14d %7.2f" % (
            name, mo, mt, mo / mt, io, it, io / it if it else 0), flush=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
