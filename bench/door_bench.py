#!/usr/bin/env python3
"""Benchmarks of the real door with a caller on a pseudo-terminal.

The door runs as a BBS would start it: a folder with PINEWOOD.CFG, a launch file and a
caller-information file whose line 29 names the slave of a pseudo-terminal; the benchmark holds
the master, as the caller's modem would. The sysop's console is a second pseudo-terminal of 80x25
that the benchmark drains, so the console is rendered as it would be for a real sysop.

Measures:
  startup   time from starting the process to the first byte on the caller's line
  idle      CPU seconds per wall second while the door waits at a reply
  echo      time from a key typed on the line to its echo, for a run of keys
  campaign  a whole scripted campaign answered as fast as the door asks: wall time, peak memory
            (VmHWM, read after every answer)
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

CALLER_FILE = "CALLINFO.BBS"
LAUNCH_FILE = "LAUNCH.TXT"


def caller_lines(port, name="BENCH CALLER"):
    lines = ["LINE %d" % n for n in range(1, 31)]
    lines[0] = name
    lines[1] = "0"
    lines[2] = "LOOPBACK, PTY"
    lines[3] = "10"
    lines[4] = "60"
    lines[5] = "MONO"  # plain text keeps the prompts easy to spot
    lines[24] = "10"
    lines[25] = "5"
    lines[26] = "8N1"
    lines[27] = "REMOTE"
    lines[28] = port
    return lines


class Caller:
    """The caller's end of the line: a pty master, everything received kept."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.received = bytearray()

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        self.received += chunk
        return True

    def wait_for(self, needle, start=0, timeout=20.0):
        """Index just past `needle` in what was received from `start` on; raises on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.received.find(needle, start)
            if at >= 0:
                return at + len(needle)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the door never sent %r" % needle)
            self.read(left)

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Console:
    """The sysop's terminal: a pty of 80x25 drained in the background."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.bytes = 0
        self._thread = threading.Thread(target=self._drain, daemon=True)
        self._thread.start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.bytes += len(chunk)

    def close(self):
        for fd in (self.slave, self.master):
            try:
                os.close(fd)
            except OSError:
                pass


class Door:
    def __init__(self, binary, headless):
        self.folder = tempfile.mkdtemp(prefix="marchfield-bench-")
        self.caller = Caller()
        self.console = None if headless else Console()
        with open(os.path.join(self.folder, "PINEWOOD.CFG"), "wb") as f:
            f.write(b"Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n0\r\n")
        with open(os.path.join(self.folder, LAUNCH_FILE), "wb") as f:
            f.write(CALLER_FILE.encode() + b"\r\n\r\n")
        with open(os.path.join(self.folder, CALLER_FILE), "wb") as f:
            f.write(("\r\n".join(caller_lines(self.caller.path)) + "\r\n").encode())
        if self.console:
            stdio = dict(stdin=self.console.slave, stdout=self.console.slave,
                         stderr=subprocess.DEVNULL, start_new_session=True)
            preexec = self._take_terminal
        else:
            stdio = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
            preexec = None
        self.result = None
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary, LAUNCH_FILE], cwd=self.folder,
                                        preexec_fn=preexec, **stdio)

    @staticmethod
    def _take_terminal():
        # The console pty becomes the door's controlling terminal, as a sysop's terminal would be.
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def cpu_seconds(self):
        # schedstat's first field is the time on the CPU in nanoseconds.
        with open("/proc/%d/schedstat" % self.process.pid) as f:
            return int(f.read().split()[0]) / 1e9

    def high_water_kib(self):
        """The peak resident set since the door's exec (0 once it has ended). The rusage of a
        child would count the forking interpreter's pages before the exec as well."""
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def ended(self):
        """True once the process has ended; its status, wall time and peak RSS are then kept."""
        if self.result is None:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                wall = time.monotonic() - self.started
                self.process.returncode = os.waitstatus_to_exitcode(status)
                self.result = (self.process.returncode, wall, usage.ru_maxrss)
        return self.result is not None

    def finish(self, timeout=20.0):
        """Waits for the end; returns (exit status, wall seconds since start, peak RSS in KiB)."""
        deadline = time.monotonic() + timeout
        while not self.ended():
            if time.monotonic() > deadline:
                raise TimeoutError("the door did not end")
            self.caller.read(0.005)
        return self.result

    def close(self):
        if not self.ended():
            self.process.kill()
            self.process.wait()
        self.caller.close()
        if self.console:
            self.console.close()
        shutil.rmtree(self.folder, ignore_errors=True)


TITLE_PAUSE = b"To Continue....."


def bench_startup(binary, headless, runs):
    times = []
    for _ in range(runs):
        door = Door(binary, headless)
        try:
            while not door.caller.received:
                if not door.caller.read(20.0):
                    raise TimeoutError("no first byte")
            times.append(time.monotonic() - door.started)
        finally:
            door.close()
    return times


def bench_idle(binary, headless, seconds):
    door = Door(binary, headless)
    try:
        door.caller.wait_for(TITLE_PAUSE)
        time.sleep(0.5)  # let the prompt settle
        cpu0, wall0 = door.cpu_seconds(), time.monotonic()
        time.sleep(seconds)
        cpu1, wall1 = door.cpu_seconds(), time.monotonic()
        return (cpu1 - cpu0) / (wall1 - wall0)
    finally:
        door.close()


def bench_echo(binary, headless, keys):
    door = Door(binary, headless)
    try:
        at = door.caller.wait_for(TITLE_PAUSE)
        latencies = []
        # A key and its erase in turn: the reply never fills up, every key is echoed.
        for n in range(keys):
            key, echo = (b"x", b"x") if n % 2 == 0 else (b"\b", b"\b \b")
            sent = time.perf_counter()
            door.caller.send(key)
            at = door.caller.wait_for(echo, at)
            latencies.append(time.perf_counter() - sent)
        return latencies
    finally:
        door.close()


# The campaign's questions, each with the caller's answer; the rest of what the door says is read
# and passed over.
ANSWERS = [
    (b"(Y/N) ", b"N\r"),
    (TITLE_PAUSE, b"\r"),
    (b"Spend For Food  ", b"0\r"),
    (b"Salaries  ", b"0\r"),
    (b"Ammunition  ", b"0\r"),
    (b"General ? ", b"2\r"),
]


def bench_campaign(binary, headless):
    door = Door(binary, headless)
    try:
        caller = door.caller
        at = 0
        answered = 0
        peak_kib = 0
        while not door.ended():
            found = None
            for prompt, answer in ANSWERS:
                hit = caller.received.find(prompt, at)
                if hit >= 0 and (found is None or hit < found[0]):
                    found = (hit, prompt, answer)
            if found is None:
                caller.read(0.002)
                if time.monotonic() - door.started > 60:
                    raise TimeoutError("the campaign is stuck")
                continue
            hit, prompt, answer = found
            at = hit + len(prompt)
            caller.send(answer)
            answered += 1
            peak_kib = max(peak_kib, door.high_water_kib())
        status, wall, _ = door.finish()
        while caller.read(0.01):
            pass
        ended = b"Closing The" in caller.received
        return status, wall, peak_kib, answered, ended, len(caller.received)
    finally:
        door.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--headless", action="store_true",
                        help="console output discarded instead of rendered to a pty")
    parser.add_argument("--idle-seconds", type=float, default=20.0)
    parser.add_argument("--echo-keys", type=int, default=2000)
    parser.add_argument("--startup-runs", type=int, default=20)
    parser.add_argument("--only", choices=["startup", "idle", "echo", "campaign"])
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)

    console = "headless (console discarded)" if args.headless else "console on an 80x25 pty"
    print("Marchfield benchmarks: %s, %s, %d CPUs, load %.2f" %
          (args.binary, console, os.cpu_count(), os.getloadavg()[0]))

    if args.only in (None, "startup"):
        t = bench_startup(args.binary, args.headless, args.startup_runs)
        print("startup to first line byte: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)" %
              (statistics.median(t) * 1e3, min(t) * 1e3, max(t) * 1e3, len(t)))
    if args.only in (None, "idle"):
        rate = bench_idle(args.binary, args.headless, args.idle_seconds)
        print("idle at a reply: %.6f CPU s per wall s over %.0f s (goal < 0.005)" %
              (rate, args.idle_seconds))
    if args.only in (None, "echo"):
        lat = sorted(bench_echo(args.binary, args.headless, args.echo_keys))
        q = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))] * 1e3
        print("echo latency of %d keys: median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms "
              "(goal median < 1 ms)" % (len(lat), q(0.5), q(0.9), q(0.99), lat[-1] * 1e3))
    if args.only in (None, "campaign"):
        status, wall, peak, answered, ended, size = bench_campaign(args.binary, args.headless)
        print("scripted campaign: %.3f s wall, peak RSS %.2f MiB, %d answers, %d bytes to the "
              "caller, exit status %d, closing lines %s (goals < 1 s, < 8 MiB)" %
              (wall, peak / 1024.0, answered, size, status, "seen" if ended else "MISSING"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
