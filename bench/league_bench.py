#!/usr/bin/env python3
"""What a league step costs a member: a year of a busy league taken in at once.

Fifty origin boards each finish --records campaigns (2,000 unless told: 100,000 records in all)
and run their own league step; the hub takes their packets in and writes what is due to one more
member, as it sends it (the helper league_hub plays the hub through the league's own code, so the
hub does not write the same year for fifty other members too). Then that member's real step takes
every packet in. Printed, each beside its baseline and the ratio:
  step     the member's step (wall and CPU) against verifying the same packets' signatures alone
           (league_hub verify, the same library), in the same run; goal at most 1.5
  memory   the step's peak resident memory; goal at most 64 MB
  scores   --scores --league on the member's store against --scores on a board's own store of
           as many runs (median of --repeat); goal at most 2
"""

import argparse
import os
import random
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HUB = "21:1/1"
MEMBER = "21:1/2"


def run(command, folder=None, check=True):
    """The command's output, its wall time and its children's CPU and peak memory."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    wall = time.monotonic() - started
    status = process.returncode
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if check and status != 0:
        sys.exit("bench: %s ended %d: %s%s" % (" ".join(command), status, out.decode(), err.decode()))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return out.decode(errors="replace"), wall, cpu


def peak_memory(command, folder):
    """The peak resident memory (KB) of one run of the command, by its own rusage."""
    pid = os.fork()
    if pid == 0:
        os.chdir(folder)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execv(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    return usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def board(work, name, address, role, hub_key, binary):
    folder = os.path.join(work, name)
    for sub in ("outbound", "inbound"):
        os.makedirs(os.path.join(folder, sub))
    with open(os.path.join(folder, "PINEWOOD.CFG"), "w", newline="") as f:
        f.write("Sysop\r\n%s\r\nunused\r\n0\r\n0\r\n" % name)
    lines = ["league = BENCH", "role = " + role, "address = " + address, "hub = " + HUB,
             "outbound = " + os.path.join(folder, "outbound"),
             "inbound = " + os.path.join(folder, "inbound")]
    if hub_key:
        lines.append("hub-key = " + hub_key)
    with open(os.path.join(folder, "LEAGUE.CFG"), "w") as f:
        f.write("\n".join(lines) + "\n")
    line = run([binary, "-C", folder, "--league-init"])[0].strip()
    return folder, line


def seed_campaigns(folder, count, chance, first_id):
    """Finished campaigns written straight into the door's own schema, as records_bench does."""
    rows = []
    for n in range(count):
        name = "Caller %d" % chance.randrange(400)
        started = 1767225600 + (first_id + n) * 300
        ending = chance.choice(["war won", "war lost", "surrendered"])
        rows.append(("2026-01-01T10:00:00+00:00", started, "1", name.encode(), b"RICHMOND, VA",
                     "CALLINFO.BBS", "device", name.lower().encode(), "2026-01-01T10:20:00+00:00",
                     started + 1200, ending, chance.randrange(15), chance.randrange(15)))
    db = sqlite3.connect(os.path.join(folder, "marchfield.db"))
    db.executemany(
        "INSERT INTO runs (started, started_at, node, caller, city, drop_file, line, caller_key,"
        " ended, ended_at, ending, battles_won, battles_lost)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()


def flow_files(folder):
    files = []
    for root, _, names in os.walk(os.path.join(folder, "outbound")):
        for name in names:
            if name.endswith(".flo"):
                with open(os.path.join(root, name)) as f:
                    files += [line[1:].strip() for line in f if line.startswith("^")]
                os.remove(os.path.join(root, name))
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--origins", type=int, default=50)
    parser.add_argument("--records", type=int, default=2000, help="campaigns on each origin")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the boards' folders, and say where")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    helper = os.path.abspath(args.helper)
    work = tempfile.mkdtemp(prefix="marchfield-league-bench-")
    try:
        chance = random.Random(22)
        hub, hub_line = board(work, "hub", HUB, "hub", "", binary)
        hub_key = hub_line.split()[3]
        member, member_line = board(work, "member", MEMBER, "member", hub_key, binary)
        run([binary, "-C", hub, "--league-add", member_line])
        origins = []
        for n in range(args.origins):
            folder, line = board(work, "origin%02d" % n, "21:2/%d" % (n + 1), "member", hub_key,
                                 binary)
            run([binary, "-C", hub, "--league-add", line])
            origins.append(folder)
        print("setting up %d origins of %d records each" % (args.origins, args.records),
              flush=True)
        packets = []
        for n, folder in enumerate(origins):
            run([binary, "-C", folder, "--league-status"])  # the store and its tables
            seed_campaigns(folder, args.records, chance, n * args.records)
            run([binary, "-C", folder, "--league"])
            packets += flow_files(folder)
        print(run([helper, "take", hub] + packets)[0].strip(), flush=True)
        inbound = os.path.join(member, "inbound")
        print(run([helper, "send", hub, MEMBER, inbound])[0].strip(), flush=True)
        sent = sorted(os.path.join(inbound, name) for name in os.listdir(inbound))
        total = sum(os.path.getsize(path) for path in sent)
        print("%d packets, %.1f MB, for the member" % (len(sent), total / 1e6), flush=True)

        # The baseline first, then the step on the same packets (copied, since the step takes
        # them away), then the memory on a second copy of the member as it was.
        keep = os.path.join(work, "packets")
        shutil.copytree(inbound, keep)
        pristine = os.path.join(work, "member-before")
        shutil.copytree(member, pristine, symlinks=True)
        verified, verify_wall, verify_cpu = run([helper, "verify"] + sent)
        line, step_wall, step_cpu = run([binary, "-C", member, "--league"], check=False)
        print(line.strip())
        again = os.path.join(work, "member-again")
        shutil.copytree(pristine, again, symlinks=True)
        with open(os.path.join(again, "LEAGUE.CFG")) as f:
            config = f.read().replace(member, again)
        with open(os.path.join(again, "LEAGUE.CFG"), "w") as f:
            f.write(config)
        peak, status = peak_memory([binary, "--league"], again)

        # A board's own store of as many runs as the member now holds records.
        own = os.path.join(work, "own")
        os.makedirs(own)
        shutil.copy(os.path.join(member, "PINEWOOD.CFG"), own)
        shutil.copy(os.path.join(work, "origin00", "marchfield.db"), own)
        db = sqlite3.connect(os.path.join(own, "marchfield.db"))
        db.execute("DELETE FROM runs")
        db.commit()
        db.close()
        seed_campaigns(own, args.origins * args.records, chance, 0)
        # Each caller's best is drawn anew from every run when a door next opens the store for
        # writing, as after an upgrade; a league command opens it so, given a league to read.
        db = sqlite3.connect(os.path.join(own, "marchfield.db"))
        db.execute("PRAGMA user_version = 4")
        db.commit()
        db.close()
        for name in ("LEAGUE.CFG", "league.key"):
            shutil.copy(os.path.join(work, "origin00", name), own)
        run([binary, "-C", own, "--league-status"])
        for name in ("LEAGUE.CFG", "league.key"):
            os.remove(os.path.join(own, name))
        shown = run([binary, "-C", own, "--scores", "--format=json", "--top=100000"])[0]
        print("the board's own store: %d callers in its hall of fame" % shown.count('"rank"'))
        shown = run([binary, "-C", member, "--scores", "--league", "--format=json",
                     "--top=100000"])[0]
        print("the member's league: %d callers in its standings" % shown.count('"rank"'))
        league_times, own_times = [], []
        for _ in range(args.repeat):
            league_times.append(run([binary, "-C", member, "--scores", "--league"])[1])
            own_times.append(run([binary, "-C", own, "--scores"])[1])

        print("%-10s %12s %12s %8s" % ("", "league", "baseline", "ratio"))
        print("%-10s %11.2fs %11.2fs %8.2f   (%s; goal 1.5)" % (
            "step wall", step_wall, verify_wall, step_wall / verify_wall, verified.strip()))
        print("%-10s %11.2fs %11.2fs %8.2f" % ("step cpu", step_cpu, verify_cpu,
                                               step_cpu / verify_cpu))
        print("%-10s %10.1fMB %12s %8s   (goal 64 MB; status %d)" % (
            "memory", peak / 1024, "", "", status))
        league_median, own_median = statistics.median(league_times), statistics.median(own_times)
        print("%-10s %11.3fs %11.3fs %8.2f   (--scores --league against --scores; goal 2)" % (
            "scores", league_median, own_median, league_median / own_median))
    finally:
        if args.keep:
            print("the boards are in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
