#!/usr/bin/env python3
"""Live gates on one machine, each wired to a pty of its own.

Starts N gates at once (GATE_COM1 = the slave side of a fresh pty left at
--baud), reads every caller's bytes from the master side, and reports the
CPU time (from wait4) and peak memory (VmHWM) of each gate process and whether every
caller got exactly the report. A measurement, not a test: it prints figures.

  bench/live_gates.py --count 1       # one live gate run, admitted: 1 s pause
  bench/live_gates.py --count 50      # 50 at once
"""
import argparse
import os
import selectors
import shutil
import statistics
import sys
import tempfile
import termios
import time

SPEEDS = {300: termios.B300, 1200: termios.B1200, 2400: termios.B2400, 9600: termios.B9600,
          19200: termios.B19200, 38400: termios.B38400, 57600: termios.B57600, 115200: termios.B115200}


def drop_file(user, minutes):
    lines = ["17", user, "JOHN", "SMITH", "38400", "1", minutes, "14:24", "FALSE", "TRUE", "50"]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def caller_report(user, minutes, admitted):
    lines = [b"Checking Door Availability And Time Constraints.", b"\xcd" * 48,
             user.encode("cp437") + b" Has " + minutes.encode() + b" Minutes Left On Vardell BBS!",
             b"Mininum Time Reguired Is Six Minutes And You Have " + minutes.encode() + b" Left!",
             b"\xcd" * 58,
             b"Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! " if admitted
             else b"Sorry You Do Not Have Enough Time Left To Play This Door/Game Today!",
             b"\xf0" * 67]
    return b"".join(line + b"\r\n" for line in lines)


class Gate:
    def __init__(self, gate, root, index, baud, minutes):
        self.user = "CALLER %d" % index
        self.minutes = minutes
        self.node = os.path.join(root, "node%d" % index)
        os.mkdir(self.node)
        with open(os.path.join(self.node, "SFDOORS.DAT"), "wb") as f:
            f.write(drop_file(self.user, minutes))
        loop = os.path.join(self.node, "LOOP")
        with open(loop, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(loop, 0o755)
        self.master, self.slave = os.openpty()
        attrs = termios.tcgetattr(self.slave)
        attrs[4] = attrs[5] = SPEEDS[baud]
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        os.set_blocking(self.master, False)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GATE_COM1": os.ttyname(self.slave)}
        devnull = os.open(os.devnull, os.O_RDWR)
        # posix_spawn has no working directory of its own; the script is single-threaded.
        here = os.getcwd()
        os.chdir(self.node)
        try:
            self.pid = os.posix_spawn(gate, [gate], env, file_actions=[
                (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
                (os.POSIX_SPAWN_DUP2, devnull, 2)], setsid=True)
        finally:
            os.chdir(here)
            os.close(devnull)
        self.received = bytearray()
        self.first = self.last = None
        self.usage = None
        self.status = None
        self.peak_kib = 0

    def sample_memory(self):
        # VmHWM is the gate's own peak; wait4's maxrss would count the spawner's
        # memory, which the child shares until it execs.
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.peak_kib = max(self.peak_kib, int(line.split()[1]))
        except OSError:
            pass

    def read(self):
        try:
            chunk = os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return
        now = time.monotonic()
        if chunk:
            self.first = self.first or now
            self.last = now
            self.received += chunk

    def correct(self):
        return bytes(self.received) == caller_report(self.user, self.minutes, int(self.minutes) >= 6)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gate", default=os.path.join(here, "..", "build", "host", "gate"))
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--baud", type=int, default=38400, choices=sorted(SPEEDS))
    parser.add_argument("--minutes", default="45", help="45: admitted, 1 s pause; 4: refused, 3 s pause")
    args = parser.parse_args()
    gate = os.path.abspath(args.gate)

    root = tempfile.mkdtemp(prefix="live-gates-")
    selector = selectors.DefaultSelector()
    gates = []
    try:
        start = time.monotonic()
        for i in range(args.count):
            g = Gate(gate, root, i, args.baud, args.minutes)
            gates.append(g)
            selector.register(g.master, selectors.EVENT_READ, g)
        running = {g.pid: g for g in gates}
        while running:
            for key, _ in selector.select(timeout=0.05):
                key.data.read()
            for g in running.values():
                g.sample_memory()
            while running:
                pid, status, usage = os.wait4(-1, os.WNOHANG)
                if pid == 0:
                    break
                g = running.pop(pid, None)
                if g is not None:
                    g.usage, g.status = usage, status
        wall = time.monotonic() - start
        for g in gates:
            g.read()  # what was still in the pty
    finally:
        for g in gates:
            os.close(g.master)
            os.close(g.slave)
        shutil.rmtree(root, ignore_errors=True)

    cpu = [(g.usage.ru_utime + g.usage.ru_stime) * 1000 for g in gates]
    rss = [g.peak_kib for g in gates]
    correct = sum(g.correct() for g in gates)
    exits = sum(os.WIFEXITED(g.status) and os.WEXITSTATUS(g.status) == 0 for g in gates)
    spans = [g.last - g.first for g in gates if g.first is not None]
    print("gates: %d at %d bit/s, minutes %s; wall %.2f s" % (args.count, args.baud, args.minutes, wall))
    print("CPU per gate (user+sys): mean %.1f ms, max %.1f ms; total %.1f ms"
          % (statistics.mean(cpu), max(cpu), sum(cpu)))
    print("  user total %.1f ms, sys total %.1f ms" % (sum(g.usage.ru_utime for g in gates) * 1000,
                                                     sum(g.usage.ru_stime for g in gates) * 1000))
    print("peak memory per gate (VmHWM): mean %d KiB, max %d KiB" % (statistics.mean(rss), max(rss)))
    if spans:
        print("first to last byte: mean %.3f s (%d bytes at %d bit/s 8N1: %.3f s)"
              % (statistics.mean(spans), len(gates[0].received), args.baud,
                 (len(gates[0].received) - 1) * 10 / args.baud))
    print("callers with exactly the report: %d of %d; exit status 0: %d of %d"
          % (correct, args.count, exits, args.count))
    return 0 if correct == args.count and exits == args.count else 1


if __name__ == "__main__":
    sys.exit(main())
