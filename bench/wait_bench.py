#!/usr/bin/env python3
"""What a waiting door costs, each figure beside a C baseline run side by side in the same run.

Each line prints the door's figure, the baseline's and their ratio (door / baseline):
  idle      wake-ups per second per process and CPU seconds per wall second, for N doors at a
            prompt, against N programs blocked in poll() for ever and N waking at every tick
  syscalls  system calls per echoed key (strace -c attached at the prompt), against a C echo
  echo      echo latency median and p99, against the C echo program on the same kind of pty
  typed     a long stretch typed ahead at once (about 280 KB to the caller): the door's CPU and
            wall time against cat writing the same bytes to a pty
  startup   start to the first byte on the line, against a C program that opens the pty and
            writes one byte
Wake-ups are the process's context switches (/proc/PID/status): a blocked process switches once
per wake. CPU is /proc/PID/schedstat (or the rusage of an ended child).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench import Caller, Door, TITLE_PAUSE  # noqa: E402


def switches(pid):
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.endswith("ctxt_switches:\n") or "ctxt_switches:" in line:
                total += int(line.split()[1])
    return total


def cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def sample(pids, seconds):
    """Wake-ups per second per process and CPU seconds per wall second for all of `pids`."""
    s0 = sum(switches(p) for p in pids)
    c0 = sum(cpu_seconds(p) for p in pids)
    w0 = time.monotonic()
    time.sleep(seconds)
    s1 = sum(switches(p) for p in pids)
    c1 = sum(cpu_seconds(p) for p in pids)
    wall = time.monotonic() - w0
    return (s1 - s0) / wall / len(pids), (c1 - c0) / wall


def ratio(door, baseline):
    if baseline == 0:
        return "inf" if door > 0 else "1.00"
    return "%.2f" % (door / baseline)


# Which binary a figure is of, when two are compared side by side.
LABEL = ""


def line(what, door, baseline, unit, fmt="%.4f"):
    print("%s%-44s door %s %s, baseline %s %s, ratio %s" %
          (LABEL, what, fmt % door, unit, fmt % baseline, unit, ratio(door, baseline)))


def bench_idle(binary, baselines, count, seconds, headless):
    doors = [Door(binary, headless) for _ in range(count)]
    programs = {}
    try:
        for door in doors:
            door.caller.wait_for(TITLE_PAUSE, timeout=120.0)
        for name in ("poll_forever", "tick_waker"):
            programs[name] = [subprocess.Popen([os.path.join(baselines, name)])
                              for _ in range(count)]
        time.sleep(1.0)  # every door and program settled in its wait
        door_wakes, door_cpu = sample([d.process.pid for d in doors], seconds)
        for name, procs in programs.items():
            wakes, cpu = sample([p.pid for p in procs], seconds)
            what = "idle, %d door%s, vs %s:" % (count, "s" if count > 1 else "", name)
            line(what + " wake-ups/s each", door_wakes, wakes, "", "%.3f")
            line(what + " CPU s per wall s", door_cpu, cpu, "", "%.6f")
    finally:
        for procs in programs.values():
            for p in procs:
                p.kill()
                p.wait()
        for door in doors:
            door.close()


def strace_count(pid, action):
    """System calls `pid` makes while `action` runs (strace -c attached for that time)."""
    out = tempfile.mktemp(prefix="marchfield-strace-")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-o", out, "-p", str(pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    action()
    time.sleep(0.2)
    tracer.send_signal(2)
    tracer.wait()
    calls = {}
    with open(out) as f:
        for row in f:
            fields = row.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
    os.unlink(out)
    return calls


def echo_keys(caller, keys, at):
    latencies = []
    for n in range(keys):
        key, echo = (b"x", b"x") if n % 2 == 0 else (b"\b", b"\b \b")
        sent = time.perf_counter()
        caller.send(key)
        at = caller.wait_for(echo, at)
        latencies.append(time.perf_counter() - sent)
    return latencies, at


def c_echo(baselines, keys):
    """The C echo program on its own pty: latencies of `keys` keys, each echoed as sent."""
    caller = Caller()
    program = subprocess.Popen([os.path.join(baselines, "echo"), caller.path])
    try:
        at = caller.wait_for(b"!")
        latencies = []
        for _ in range(keys):
            sent = time.perf_counter()
            caller.send(b"x")
            at = caller.wait_for(b"x", at)
            latencies.append(time.perf_counter() - sent)
        return latencies, program, caller, at
    except Exception:
        program.kill()
        caller.close()
        raise


def bench_echo(binary, baselines, keys, headless, with_strace):
    door = Door(binary, headless)
    try:
        at = door.caller.wait_for(TITLE_PAUSE)
        time.sleep(0.3)
        door_lat, at = echo_keys(door.caller, keys, at)
        base_lat, program, base_caller, base_at = c_echo(baselines, keys)
        try:
            q = lambda lat, p: sorted(lat)[min(len(lat) - 1, int(p * len(lat)))] * 1e3
            line("echo latency median (%d keys)" % keys, q(door_lat, 0.5), q(base_lat, 0.5), "ms",
                 "%.3f")
            line("echo latency p99 (%d keys)" % keys, q(door_lat, 0.99), q(base_lat, 0.99), "ms",
                 "%.3f")
            if with_strace and shutil.which("strace"):
                n = 200
                holder = {}

                def door_keys():
                    holder["at"] = echo_keys(door.caller, n, at)[1]

                def base_keys():
                    for _ in range(n):
                        base_caller.send(b"x")
                        holder["b"] = base_caller.wait_for(b"x", holder.get("b", base_at))

                door_calls = strace_count(door.process.pid, door_keys)
                base_calls = strace_count(program.pid, base_keys)
                line("system calls per echoed key", sum(door_calls.values()) / n,
                     sum(base_calls.values()) / n, "", "%.2f")
                print("    door per key: %s" % ", ".join(
                    "%s %.2f" % (k, v / n) for k, v in sorted(door_calls.items())))
                print("    baseline per key: %s" % ", ".join(
                    "%s %.2f" % (k, v / n) for k, v in sorted(base_calls.items())))
        finally:
            program.kill()
            program.wait()
            base_caller.close()
    finally:
        door.close()


# The title, no instructions, the first battle with nothing spent, a strategy the door refuses
# asked 400 times (each time with the strategy table), and the surrender: nothing of it depends on
# the door's random value.
TYPED_AHEAD = b"\rN\r\r0\r0\r0\r" + b"9\r" * 400 + b"5\r"


def typed_stream(binary, headless):
    """What the caller receives for the typed-ahead stretch, from the prompt on."""
    door = Door(binary, headless)
    try:
        door.caller.wait_for(TITLE_PAUSE)
        start = len(door.caller.received)
        door.caller.send(TYPED_AHEAD)
        door.finish(timeout=120.0)
        while door.caller.read(0.05):
            pass
        return bytes(door.caller.received[start:])
    finally:
        door.close()


def bench_cat(stream):
    caller = Caller()
    data = tempfile.NamedTemporaryFile(prefix="marchfield-bench-", delete=False)
    data.write(stream)
    data.close()
    try:
        slave = os.open(caller.path, os.O_RDWR | os.O_NOCTTY)
        t0 = time.monotonic()
        cat = subprocess.Popen(["cat", data.name], stdout=slave)
        os.close(slave)
        while True:
            pid, status, usage = os.wait4(cat.pid, os.WNOHANG)
            while caller.read(0.001):
                pass
            if pid:
                break
        wall = time.monotonic() - t0
        while caller.read(0.05):
            pass
        got = len(caller.received)
        return usage.ru_utime + usage.ru_stime, wall, got
    finally:
        os.unlink(data.name)
        caller.close()


def door_typed_cpu(binary, headless):
    """The typed-ahead stretch again, this time with the door's CPU from /proc until its end."""
    door = Door(binary, headless)
    try:
        door.caller.wait_for(TITLE_PAUSE)
        time.sleep(0.3)
        cpu0 = cpu_seconds(door.process.pid)
        t0 = time.monotonic()
        door.caller.send(TYPED_AHEAD)
        last = cpu0
        while True:
            try:
                last = cpu_seconds(door.process.pid)
            except OSError:
                break
            if door.ended():
                break
            door.caller.read(0.002)
        wall = time.monotonic() - t0
        return last - cpu0, wall
    finally:
        door.close()


def bench_startup(binary, baselines, runs, headless):
    door_times = []
    base_times = []
    for _ in range(runs):
        door = Door(binary, headless)
        try:
            while not door.caller.received:
                if not door.caller.read(20.0):
                    raise TimeoutError("no first byte")
            door_times.append(time.monotonic() - door.started)
        finally:
            door.close()
        caller = Caller()
        try:
            t0 = time.monotonic()
            program = subprocess.Popen([os.path.join(baselines, "first_byte"), caller.path])
            while not caller.received:
                if not caller.read(20.0):
                    raise TimeoutError("no first byte")
            base_times.append(time.monotonic() - t0)
            program.wait()
        finally:
            caller.close()
    line("start-up to the first byte, median (%d runs)" % runs,
         statistics.median(door_times) * 1e3, statistics.median(base_times) * 1e3, "ms", "%.2f")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baselines", required=True, help="folder of the built C baselines")
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--doors", default="1,100,500", help="door counts for the idle figures")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--echo-keys", type=int, default=1000)
    parser.add_argument("--startup-runs", type=int, default=10)
    parser.add_argument("--only", choices=["idle", "echo", "typed", "startup"])
    parser.add_argument("--compare", metavar="OTHER_BINARY",
                        help="a second binary (the one before a change) run beside --binary, "
                             "each figure of both in the same run")
    args = parser.parse_args()
    binaries = [("this", os.path.abspath(args.binary))]
    if args.compare:
        binaries.append(("other", os.path.abspath(args.compare)))
    console = "headless" if args.headless else "console on an 80x25 pty"
    for name, binary in binaries:
        print("Marchfield wait benchmarks: %s%s, %s, %d CPUs, load %.2f" %
              ("%s = " % name if args.compare else "", binary, console, os.cpu_count(),
               os.getloadavg()[0]))

    def each(run):
        global LABEL
        for name, binary in binaries:
            LABEL = "[%-5s] " % name if args.compare else ""
            run(binary)
        LABEL = ""

    if args.only in (None, "idle"):
        for count in [int(n) for n in args.doors.split(",") if n]:
            each(lambda binary: bench_idle(binary, args.baselines, count, args.idle_seconds,
                                           args.headless))
    if args.only in (None, "echo"):
        each(lambda binary: bench_echo(binary, args.baselines, args.echo_keys, args.headless,
                                       True))
    if args.only in (None, "typed"):
        def typed(binary):
            stream = typed_stream(binary, args.headless)
            cpu, wall = door_typed_cpu(binary, args.headless)
            cat_cpu, cat_wall, got = bench_cat(stream)
            line("typed ahead (%d bytes): CPU" % len(stream), cpu, cat_cpu, "s")
            line("typed ahead (%d bytes): wall" % len(stream), wall, cat_wall, "s")
            if got != len(stream):
                print("    cat delivered %d of %d bytes" % (got, len(stream)))
        each(typed)
    if args.only in (None, "startup"):
        each(lambda binary: bench_startup(binary, args.baselines, args.startup_runs,
                                          args.headless))
    return 0


if __name__ == "__main__":
    sys.exit(main())
