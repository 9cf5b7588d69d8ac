#!/usr/bin/env python3
"""What the records cost: the real door with records on and with --no-records, side by side.

Each door runs headless with its caller on a pseudo-terminal, in a folder of its own that keeps
its store from run to run (the bulletins are rewritten after every finished campaign, as on a
board). Printed as records, no records and their ratio (or difference):
  first byte  start of the process to the caller's first byte (median)
  campaign    CPU of a whole campaign typed ahead in one go: the instructions and fourteen battles
  end         the caller's last byte to the door's exit (median)
  idle door   the private memory of a door waiting at its first question, the caller's row begun
  nodes       --doors doors told to surrender at the same moment, on a fresh store and on one of
              --board runs: the endings kept, and the time until the last has ended
The campaign and the end are measured twice: on the store the runs themselves make (a few rows),
and on a store that already holds a board's history (--history runs of a few hundred callers,
written straight into the door's own schema before the runs), since the hall of fame is read
whole at every finished campaign.
"""

import argparse
import os
import pty
import random
import select
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time
import tty

from door_bench import caller_lines

# The instructions and all fourteen battles, nothing spent and an artillery attack each time: the
# same prompts whatever the Union's answer, and the war's summary at the end.
CAMPAIGN = b"\rY\r\r\r\r" + b"\r0\r0\r0\r1\r\r\r" * 14


class Door:
    def __init__(self, binary, folder, records, name="BENCH CALLER", node=1):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        drop = os.path.join(folder, "node%d" % node)
        os.makedirs(drop, exist_ok=True)
        with open(os.path.join(drop, "CALLINFO.BBS"), "w", newline="") as f:
            f.write("\r\n".join(caller_lines(os.ttyname(self.slave), name)) + "\r\n")
        arguments = [binary] + ([] if records else ["--no-records"]) + ["node%d/CALLINFO.BBS" % node]
        self.received = b""
        self.last_byte = None
        self.started = time.monotonic()
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            null = os.open("/dev/null", os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            try:
                os.chdir(folder)
                os.execv(binary, arguments)
            finally:
                os._exit(127)
        self.status = None
        self.usage = None
        self.ended = None

    def first_byte(self, limit=20.0):
        deadline = time.monotonic() + limit
        while True:
            if time.monotonic() > deadline:
                raise RuntimeError("the door sent nothing")
            select.select([self.master], [], [], 1.0)
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                continue
            if data:
                self.received += data
                return time.monotonic() - self.started

    def send(self, data):
        while data:
            try:
                n = os.write(self.master, data)
                data = data[n:]
            except BlockingIOError:
                self.drain(0.001)

    def drain(self, timeout):
        readable, _, _ = select.select([self.master], [], [], timeout)
        if readable:
            try:
                data = os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                return
            if data:
                self.received += data
                self.last_byte = time.monotonic()

    def wait_for(self, text, limit=20.0):
        deadline = time.monotonic() + limit
        while text not in self.received:
            if time.monotonic() > deadline:
                raise RuntimeError("no %r from the door" % text)
            self.drain(0.05)

    def poll_exit(self):
        if self.status is None:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.ended = time.monotonic()
                self.status, self.usage = status, usage
        return self.status is not None

    def finish(self, limit=20.0):
        deadline = time.monotonic() + limit
        while not self.poll_exit():
            if time.monotonic() > deadline:
                os.kill(self.pid, 9)
                raise RuntimeError("the door did not end")
            self.drain(0.0005)
        self.drain(0)
        os.close(self.master)
        os.close(self.slave)


def one_run(binary, folder, records):
    door = Door(binary, folder, records)
    first = door.first_byte()
    door.send(CAMPAIGN)
    door.finish()
    cpu = door.usage.ru_utime + door.usage.ru_stime
    return first, cpu, door.ended - (door.last_byte or door.ended)


def seed_history(folder, count):
    """Rows of earlier runs, as a board that has had the door for a while holds them."""
    chance = random.Random(17)
    rows = []
    for n in range(count):
        name = "Caller %d" % chance.randrange(max(1, count // 12))
        started = 1735725600 + n * 900
        ending = chance.choice(["war won", "war lost", "surrendered", "hung up", "time up"])
        rows.append(("2025-01-01T10:00:00+00:00", started, "1", name.encode(), b"RICHMOND, VA",
                      "CALLINFO.BBS", "device", name.lower().encode(), "2025-01-01T10:20:00+00:00",
                      started + 1200, ending, chance.randrange(15), chance.randrange(15)))
    db = sqlite3.connect(os.path.join(folder, "marchfield.db"))
    db.executemany(
        "INSERT INTO runs (started, started_at, node, caller, city, drop_file, line, caller_key,"
        " ended, ended_at, ending, battles_won, battles_lost)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    # The callers' best campaigns are drawn anew from every run at the next door's open.
    db.execute("PRAGMA user_version = 4")
    db.commit()
    db.close()


def compare(binary, work, name, runs, history):
    """Records on and off in turn, so a change in the machine's load falls on both alike."""
    figures = {}
    for records in (True, False):
        folder = os.path.join(work, "%s-%s" % (name, "on" if records else "off"))
        os.makedirs(folder)
        shutil.copy(os.path.join(os.path.dirname(__file__), "..", "sample", "PINEWOOD.CFG"), folder)
        one_run(binary, folder, records)  # the store made, the caches warm
        if records and history:
            seed_history(folder, history)
            one_run(binary, folder, records)
        figures[records] = []
    for _ in range(runs):
        for records in (True, False):
            folder = os.path.join(work, "%s-%s" % (name, "on" if records else "off"))
            figures[records].append(one_run(binary, folder, records))
    return figures[True], figures[False]


def median(runs, index):
    return statistics.median(run[index] for run in runs)


def nodes(binary, folder, count):
    """Doors told to surrender at one moment: from then to the last door's end, from the first
    door's end to the last's, and how many of their endings the store holds afterwards."""
    doors = [Door(binary, folder, True, "NODE CALLER %d" % n, n) for n in range(1, count + 1)]
    for door in doors:
        door.send(b"\rN\r\r0\r0\r0\r")
    for door in doors:
        door.wait_for(b"strategy General ?")
    told = time.monotonic()
    for door in doors:
        door.send(b"5\r")
    for door in doors:
        door.finish(60.0)
    ended = sorted(door.ended for door in doors)
    db = sqlite3.connect(os.path.join(folder, "marchfield.db"))
    kept = db.execute("SELECT count(*) FROM runs WHERE CAST(caller AS TEXT) LIKE 'NODE CALLER %'"
                      " AND ending = 'surrendered'").fetchone()[0]
    db.close()
    return ended[-1] - told, ended[-1] - ended[0], kept


def private_kib(pid):
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def idle_memory(binary, work, doors):
    """Doors at their first question, the caller's row begun, `doors` of a kind at once as on a
    board (so the program's code is shared between them, as there): the median door's private
    memory, records on and off. Also a door alone, whose private memory counts the pages of the
    program's code that only it has touched."""
    figures = {}
    for records in (True, False):
        folder = os.path.join(work, "idle-%s" % ("on" if records else "off"))
        os.makedirs(folder)
        shutil.copy(os.path.join(os.path.dirname(__file__), "..", "sample", "PINEWOOD.CFG"), folder)
        one_run(binary, folder, records)
        for count in (doors, 1):
            waiting = [Door(binary, folder, records, "IDLE CALLER %d" % n, n)
                       for n in range(1, count + 1)]
            for door in waiting:
                door.first_byte()
                door.send(b"\r")
            for door in waiting:
                door.wait_for(b"instructions")
            # The admission's row is written as the caller reads the first question.
            time.sleep(0.3)
            figures[(records, count)] = statistics.median(private_kib(d.pid) for d in waiting)
            for door in waiting:
                door.send(b"N\r\r0\r0\r0\r5\r")
            for door in waiting:
                door.finish()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--doors", type=int, default=60)
    parser.add_argument("--idle", type=int, default=5, help="idle doors of each kind at once")
    parser.add_argument("--board", type=int, default=100000,
                        help="earlier runs in the store the doors end on together")
    parser.add_argument("--history", type=int, default=5000,
                        help="earlier runs in the second store measured (0: none)")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="marchfield-records-bench-")
    try:
        on, off = compare(args.binary, work, "fresh", args.runs, 0)
        first_on, first_off = median(on, 0), median(off, 0)
        cpu_on, cpu_off = median(on, 1), median(off, 1)
        end_on, end_off = median(on, 2), median(off, 2)
        print("records bench: %d runs each, medians" % args.runs)
        print("  first byte   records %7.2f ms   no records %7.2f ms   ratio %.3f  (goal <= 1.05)"
              % (first_on * 1e3, first_off * 1e3, first_on / first_off))
        print("  campaign CPU records %7.2f ms   no records %7.2f ms   ratio %.3f  (goal <= 1.3)"
              % (cpu_on * 1e3, cpu_off * 1e3, cpu_on / cpu_off if cpu_off else float("nan")))
        print("  end          records %7.2f ms   no records %7.2f ms   more  %.2f ms (goal <= 10)"
              % (end_on * 1e3, end_off * 1e3, (end_on - end_off) * 1e3))
        if args.history:
            on, off = compare(args.binary, work, "board", args.runs, args.history)
            cpu_on, cpu_off = median(on, 1), median(off, 1)
            end_on, end_off = median(on, 2), median(off, 2)
            print("  a store of %d runs before:" % args.history)
            print("  campaign CPU records %7.2f ms   no records %7.2f ms   ratio %.3f  (goal <= 1.3)"
                  % (cpu_on * 1e3, cpu_off * 1e3, cpu_on / cpu_off if cpu_off else float("nan")))
            print("  end          records %7.2f ms   no records %7.2f ms   more  %.2f ms (goal <= 10)"
                  % (end_on * 1e3, end_off * 1e3, (end_on - end_off) * 1e3))
        idle = idle_memory(args.binary, work, args.idle)
        on, off = idle[(True, args.idle)], idle[(False, args.idle)]
        print("  idle door    records %7d KiB  no records %7d KiB  more  %d KiB (goal <= 32;"
              " private memory, %d doors of each at once)" % (on, off, on - off, args.idle))
        on, off = idle[(True, 1)], idle[(False, 1)]
        print("  a door alone records %7d KiB  no records %7d KiB  more  %d KiB"
              % (on, off, on - off))
        for history in (0, args.board):
            folder = os.path.join(work, "nodes-%d" % history)
            os.makedirs(folder)
            shutil.copy(os.path.join(os.path.dirname(__file__), "..", "sample", "PINEWOOD.CFG"),
                        folder)
            if history:
                one_run(args.binary, folder, True)
                seed_history(folder, history)
                one_run(args.binary, folder, True)
            until_last, spread, kept = nodes(args.binary, folder, args.doors)
            print("  %d doors ending at once on a store of %d runs: %d of %d endings kept, the last"
                  " ended %.0f ms after they were told, %.0f ms after the first (goal <= 2000)"
                  % (args.doors, history, kept, args.doors, until_last * 1e3, spread * 1e3))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
