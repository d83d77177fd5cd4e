#!/usr/bin/env python3
"""Live gates on one machine, each wired to a line of its own.

Starts N gates at once, each with GATE_COM1 on a TCP connection to a listener
of this script (--line tcp, the default) or on the slave side of a fresh pty
(--line pty), at --baud. Beside them, in the same run, it starts `sleep 1`
as the cost of a process that does nothing. For every gate it reads what the
caller gets and checks it:

  bytes     exactly the report, byte for byte;
  timing    paced by the line: no byte earlier than the UART could have sent
            it, none later than 10 ms after its place in the line's pace.

and takes its CPU time and peak memory:

  CPU       the gate's own, read from /proc/PID/schedstat once it has ended
            and before it is reaped (nanoseconds; what LOOP uses is not in it),
            and wait4's user + system time, which holds LOOP's too; both from
            the spawn on, the spawner's part of it included, as for sleep 1;
  memory    the gate's peak resident set, VmHWM in /proc/PID/status.

A measurement, not a test: it prints each figure beside its goal, and exits 1
when a caller did not get exactly the report or a gate did not end with 0.

  bench/live_gates.py                       # one admitted gate on TCP (1 s pause)
  bench/live_gates.py --runs 8              # eight such runs, one after another
  bench/live_gates.py --minutes 4           # refused: 3 s pause, then LOOP
  bench/live_gates.py --count 200           # 200 nodes at once
  bench/live_gates.py --line pty --count 50
"""
import argparse
import os
import pickle
import selectors
import shutil
import socket
import statistics
import sys
import tempfile
import termios
import time

SPEEDS = {300: termios.B300, 1200: termios.B1200, 2400: termios.B2400, 9600: termios.B9600,
          19200: termios.B19200, 38400: termios.B38400, 57600: termios.B57600, 115200: termios.B115200}

GOAL_CPU_MS = 3.0            # a live run's own CPU
GOAL_PEAK_KIB = 4 * 1024     # its peak memory
GOAL_LATE_MS = 10.0          # the most a byte may reach the caller after its time on the line
BITS_PER_BYTE = 10           # 8N1: start, 8 data, stop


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


def spawn(program, arguments, env, directory):
    devnull = os.open(os.devnull, os.O_RDWR)
    # posix_spawn has no working directory of its own; the script is single-threaded.
    here = os.getcwd()
    os.chdir(directory)
    try:
        return os.posix_spawn(program, arguments, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
            (os.POSIX_SPAWN_DUP2, devnull, 2)], setsid=True)
    finally:
        os.chdir(here)
        os.close(devnull)


class Process:
    """A child whose CPU time and peak memory are taken."""

    def __init__(self):
        self.pid = None
        self.started_ns = 0
        self.status = None
        self.own_cpu_ns = None   # from schedstat: the process itself
        self.usage = None        # from wait4: with the children it waited for
        self.peak_kib = 0

    def sample_memory(self):
        # VmHWM is the process's own peak so far; wait4's maxrss would count the
        # spawner's memory, which the child shares until it execs.
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.peak_kib = max(self.peak_kib, int(line.split()[1]))
        except OSError:
            pass

    def ended(self):
        """Reads the own CPU time of the process, which has ended but is not yet reaped."""
        try:
            with open("/proc/%d/schedstat" % self.pid) as f:
                self.own_cpu_ns = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            self.own_cpu_ns = None
        _, self.status, self.usage = os.wait4(self.pid, 0)

    def wait4_cpu_ms(self):
        return (self.usage.ru_utime + self.usage.ru_stime) * 1000

    def own_cpu_ms(self):
        return self.own_cpu_ns / 1e6 if self.own_cpu_ns is not None else self.wait4_cpu_ms()


class Gate(Process):
    def __init__(self, gate, root, index, args):
        super().__init__()
        self.index = index
        self.user = "CALLER %d" % index
        self.minutes = args.minutes
        self.baud = args.baud
        self.node = os.path.join(root, "node%d" % index)
        os.mkdir(self.node)
        with open(os.path.join(self.node, "SFDOORS.DAT"), "wb") as f:
            f.write(drop_file(self.user, self.minutes))
        os.symlink(args.loop, os.path.join(self.node, "LOOP"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.listener = self.master = self.slave = self.connection = None
        if args.line == "tcp":
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
            self.listener.setblocking(False)
            env["GATE_COM1"] = "tcp:127.0.0.1:%d" % self.listener.getsockname()[1]
            env["GATE_COM1_BAUD"] = str(args.baud)
        else:
            self.master, self.slave = os.openpty()
            attrs = termios.tcgetattr(self.slave)
            attrs[4] = attrs[5] = SPEEDS[args.baud]
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
            os.set_blocking(self.master, False)
            env["GATE_COM1"] = os.ttyname(self.slave)
        self.received = bytearray()
        self.chunks = []  # (monotonic ns, bytes before, bytes after)
        self.gate = gate
        self.env = env

    def start(self):
        self.started_ns = time.monotonic_ns()
        self.pid = spawn(self.gate, [self.gate], self.env, self.node)

    # ---- in a reader process ----
    def watch(self, selector):
        if self.listener is not None:
            selector.register(self.listener, selectors.EVENT_READ, (self, "accept"))
        else:
            selector.register(self.master, selectors.EVENT_READ, (self, "read"))

    def open(self):
        return self.listener is not None or self.connection is not None

    def ready(self, what, selector):
        if what == "accept":
            try:
                self.connection, _ = self.listener.accept()
            except BlockingIOError:
                return
            self.connection.setblocking(False)
            selector.unregister(self.listener)
            self.listener.close()
            self.listener = None
            selector.register(self.connection, selectors.EVENT_READ, (self, "read"))
            return
        self.read(selector)

    def read(self, selector):
        now = time.monotonic_ns()
        try:
            if self.connection is not None:
                chunk = self.connection.recv(65536)
            else:
                chunk = os.read(self.master, 65536)
        except (BlockingIOError, InterruptedError):
            return False
        except OSError:
            chunk = b""
        if not chunk:
            if self.connection is not None:
                selector.unregister(self.connection)
                self.connection.close()
                self.connection = None
            return False
        self.chunks.append((now, len(self.received), len(self.received) + len(chunk)))
        self.received += chunk
        return True

    def close(self):
        for s in (self.listener, self.connection):
            if s is not None:
                s.close()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)

    def correct(self):
        return bytes(self.received) == caller_report(self.user, self.minutes, int(self.minutes) >= 6)

    def pacing(self):
        """(first byte after the start, ms; the latest byte against the line's pace, ms).

        Byte i leaves the UART (i + 1) byte times after the first one started.
        Each chunk's arrival less that gives the line's start as that chunk
        sees it; the earliest such start is the pace that every byte is held
        to, so the spread is how late the latest byte came against it."""
        if not self.chunks:
            return None, None
        byte_ns = BITS_PER_BYTE * 1e9 / self.baud
        starts_first = [t - (before + 1) * byte_ns for t, before, _ in self.chunks]
        starts_last = [t - after * byte_ns for t, _, after in self.chunks]
        first_ms = (self.chunks[0][0] - self.started_ns) / 1e6
        late_ms = (max(starts_first) - min(starts_last)) / 1e6
        return first_ms, late_ms


GATES_PER_READER = 25


def reader(gates, control, results):
    """A process of its own that reads some of the callers, so that each
    chunk's time is when it came, however many gates run: it reads until
    told that the gates have ended, then what is left, and sends back what
    each caller got and when."""
    selector = selectors.DefaultSelector()
    for g in gates:
        g.watch(selector)
    selector.register(control, selectors.EVENT_READ, (None, "stop"))
    stopping = None
    while True:
        events = selector.select(timeout=0.05)
        got = False
        for key, _ in events:
            owner, what = key.data
            if owner is None:
                stopping = stopping or time.monotonic()
                selector.unregister(control)
                continue
            if what == "accept":
                owner.ready(what, selector)
            else:
                got = owner.read(selector) or got
        if stopping is not None:
            # A connection's end is its close; a pty's, a while with nothing more.
            drained = not any(g.open() for g in gates) if gates[0].master is None else not got
            waited = time.monotonic() - stopping
            if (drained and waited > 0.05) or waited > 1.0:
                break
    data = pickle.dumps([(g.index, bytes(g.received), g.chunks) for g in gates])
    with os.fdopen(results, "wb") as out:
        out.write(data)


def run_once(args, gate):
    root = tempfile.mkdtemp(prefix="live-gates-")
    gates = []
    readers = []
    try:
        # Every node and line first, and the readers, so that the gates start
        # close together and the callers are read from the first byte on.
        for i in range(args.count):
            gates.append(Gate(gate, root, i, args))
        for first in range(0, len(gates), GATES_PER_READER):
            part = gates[first:first + GATES_PER_READER]
            control_read, control_write = os.pipe()
            results_read, results_write = os.pipe()
            pid = os.fork()
            if pid == 0:
                try:
                    os.close(control_write)
                    os.close(results_read)
                    reader(part, control_read, results_write)
                finally:
                    os._exit(0)
            os.close(control_read)
            os.close(results_write)
            readers.append((pid, control_write, results_read))
        start = time.monotonic()
        idle = Process()
        idle.started_ns = time.monotonic_ns()
        sleep = shutil.which("sleep") or "/bin/sleep"
        idle.pid = spawn(sleep, [sleep, "1"], {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, root)
        for g in gates:
            g.start()
        running = {g.pid: g for g in gates}
        running[idle.pid] = idle
        while running:
            for p in running.values():
                p.sample_memory()
            time.sleep(0.02)
            while running:
                # The child's end, left unreaped so that its own CPU time can still be read.
                found = os.waitid(os.P_PID if len(running) == 1 else os.P_ALL,
                                  next(iter(running)) if len(running) == 1 else 0,
                                  os.WEXITED | os.WNOHANG | os.WNOWAIT)
                if found is None:
                    break
                p = running.pop(found.si_pid, None)
                if p is None:
                    os.waitpid(found.si_pid, 0)  # a reader that ended early
                    continue
                p.ended()
        wall = time.monotonic() - start
        by_index = {g.index: g for g in gates}
        for pid, control_write, results_read in readers:
            os.write(control_write, b"x")
            with os.fdopen(results_read, "rb") as f:
                data = f.read()
            os.close(control_write)
            os.waitpid(pid, 0)
            for index, received, chunks in pickle.loads(data) if data else []:
                by_index[index].received = bytearray(received)
                by_index[index].chunks = chunks
    finally:
        for g in gates:
            g.close()
        shutil.rmtree(root, ignore_errors=True)
    return gates, idle, wall


def describe(values, unit, digits=2):
    if len(values) == 1:
        return "%.*f %s" % (digits, values[0], unit)
    return "median %.*f %s, min %.*f, max %.*f" % (digits, statistics.median(values), unit, digits, min(values),
                                                  digits, max(values))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gate", default=os.path.join(here, "..", "build", "host", "gate"))
    parser.add_argument("--line", choices=("tcp", "pty"), default="tcp")
    parser.add_argument("--count", type=int, default=1, help="gates at once")
    parser.add_argument("--runs", type=int, default=1, help="runs one after another")
    parser.add_argument("--baud", type=int, default=38400, choices=sorted(SPEEDS))
    parser.add_argument("--minutes", default="45", help="45: admitted, 1 s pause; 4: refused, 3 s pause, LOOP")
    parser.add_argument("--loop", default=shutil.which("true") or "/bin/true",
                        help="the program the nodes' LOOP leads to")
    args = parser.parse_args()
    gate = os.path.abspath(args.gate)
    refused = int(args.minutes) < 6

    print("%d gate%s at once on %s at %d bit/s, %s, %d run%s; load average %.2f %.2f %.2f"
          % (args.count, "s" if args.count != 1 else "", args.line, args.baud,
             "refused (LOOP: %s)" % args.loop if refused else "admitted", args.runs,
             "s" if args.runs != 1 else "", *os.getloadavg()))
    own, total, peaks, lates, firsts, idle_cpu, idle_peak = [], [], [], [], [], [], []
    exact = ended_well = gates_seen = 0
    report_bytes = 0
    for run in range(args.runs):
        gates, idle, wall = run_once(args, gate)
        run_own = [g.own_cpu_ms() for g in gates]
        run_peak = [g.peak_kib for g in gates]
        run_pacing = [g.pacing() for g in gates]
        run_late = [late for _, late in run_pacing if late is not None]
        own += run_own
        total += [g.wait4_cpu_ms() for g in gates]
        peaks += run_peak
        lates += run_late
        firsts += [first for first, _ in run_pacing if first is not None]
        idle_cpu.append(idle.own_cpu_ms())
        idle_peak.append(idle.peak_kib)
        exact += sum(g.correct() for g in gates)
        # 0 for an admitted caller, 1 for a refused one once LOOP has ended.
        ended_well += sum(os.WIFEXITED(g.status) and os.WEXITSTATUS(g.status) == (1 if refused else 0)
                          for g in gates)
        gates_seen += len(gates)
        report_bytes = max(report_bytes, max(len(g.received) for g in gates))
        print("run %d: wall %.2f s; gate CPU %s, peak %s; sleep 1: CPU %.2f ms, peak %d KiB; "
              "latest byte %s"
              % (run + 1, wall, describe(run_own, "ms"), describe(run_peak, "KiB", 0), idle.own_cpu_ms(),
                 idle.peak_kib, describe(run_late, "ms", 1) if run_late else "none"))

    line_s = (report_bytes - 1) * BITS_PER_BYTE / args.baud if report_bytes else 0
    print()
    print("gate CPU, own%s:    %s   (goal <= %.1f ms)"
          % (" (without LOOP's)" if refused else "", describe(own, "ms"), GOAL_CPU_MS))
    if refused:
        print("gate CPU with LOOP's (wait4): %s" % describe(total, "ms"))
    print("sleep 1 CPU, same runs:  %s" % describe(idle_cpu, "ms"))
    print("gate CPU per node, all runs: mean %.2f ms, total %.1f ms for %d gates"
          % (statistics.mean(own), sum(own), len(own)))
    print("gate peak memory:        %s   (goal <= %d KiB)" % (describe(peaks, "KiB", 0), GOAL_PEAK_KIB))
    print("sleep 1 peak memory:     %s" % describe(idle_peak, "KiB", 0))
    if lates:
        print("latest byte against the line's pace: %s   (goal <= %.0f ms; %d bytes, %.3f s of line)"
              % (describe(lates, "ms", 1), GOAL_LATE_MS, report_bytes, line_s))
        print("first byte after the gate's start: %s (a byte time is %.3f ms)"
              % (describe(firsts, "ms", 1), BITS_PER_BYTE * 1000 / args.baud))
    early = sum(first < BITS_PER_BYTE * 1000 / args.baud for first in firsts)
    late = sum(value > GOAL_LATE_MS for value in lates)
    print("callers with exactly the report: %d of %d; exit status %d: %d of %d; "
          "paced (none early, none > %.0f ms late): %d of %d"
          % (exact, gates_seen, 1 if refused else 0, ended_well, gates_seen, GOAL_LATE_MS, len(lates) - early - late, gates_seen))
    return 0 if exact == gates_seen and ended_well == gates_seen else 1


if __name__ == "__main__":
    sys.exit(main())
