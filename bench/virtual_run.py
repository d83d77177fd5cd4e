#!/usr/bin/env python3
"""A dry run of the Linux gate against the cost of starting a process.

Runs the gate on a copy of a sample node with GATE_CLOCK=virtual and COM1
wired to a capture file, and /bin/true started the same way (the same
environment, directory and standard streams, by posix_spawn). A pair is
--runs gate runs and --runs /bin/true runs taking turns (gate, true, gate,
true, ...), so that the machine's load falls on both alike; its ratio is the
gate's wall time over /bin/true's. The median of --pairs pairs is printed
beside its goal (for an admitted caller: a refused one's run holds LOOP's
process starts too), with the CPU time (user and system, as wait4 gives it) of
the same runs beside it. Every gate run must end with the node's status and
leave the same capture, byte for byte, as the first.

A measurement, not a test: it exits 1 only when a run went wrong.

  bench/virtual_run.py                          # node1 (admitted), 8 pairs of 200
  bench/virtual_run.py --node examples/node2    # refused: LOOP runs too
  bench/virtual_run.py --gate build/host-sanitize/gate --pairs 4 --runs 50
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

GOAL_RATIO = 1.6   # a dry run at most 1.6 times a process that does nothing
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Side:
    """One command's runs in a pair: wall and CPU time summed, statuses seen."""

    def __init__(self, program, env, devnull):
        self.program, self.env, self.devnull = program, env, devnull
        self.wall_ns = 0
        self.cpu_s = 0.0
        self.statuses = set()

    def run(self):
        start = time.perf_counter_ns()
        pid = os.posix_spawn(self.program, [self.program], self.env, file_actions=[
            (os.POSIX_SPAWN_DUP2, self.devnull, 0), (os.POSIX_SPAWN_DUP2, self.devnull, 1),
            (os.POSIX_SPAWN_DUP2, self.devnull, 2)])
        _, status, usage = os.wait4(pid, 0)
        self.wall_ns += time.perf_counter_ns() - start
        self.cpu_s += usage.ru_utime + usage.ru_stime
        self.statuses.add(os.waitstatus_to_exitcode(status))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gate", default=os.path.join(ROOT, "build/host/gate"))
    parser.add_argument("--node", default=os.path.join(ROOT, "examples/node1"))
    parser.add_argument("--yardstick", default="/bin/true")
    parser.add_argument("--pairs", type=int, default=8)
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    gate = os.path.abspath(args.gate)
    if not os.access(gate, os.X_OK):
        sys.exit("no gate at %s: cmake --build build/host --target gate" % gate)
    node_name = os.path.basename(os.path.abspath(args.node))
    yardstick = os.path.basename(args.yardstick)

    work = tempfile.mkdtemp(prefix="virtual-run-")
    try:
        node = os.path.join(work, "node")
        shutil.copytree(args.node, node, symlinks=True)
        capture = os.path.join(work, "com1.capture")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GATE_CLOCK": "virtual", "GATE_COM1": capture}
        devnull = os.open(os.devnull, os.O_RDWR)
        os.chdir(node)  # posix_spawn has no working directory of its own

        # One run first: its status and capture are what every later run must give.
        first = Side(gate, env, devnull)
        first.run()
        with open(capture, "rb") as f:
            expected_capture = f.read()
        if first.statuses - {0, 1} or not expected_capture:
            sys.exit("the first run ended with %s and captured %d bytes" % (first.statuses, len(expected_capture)))

        wall_ratios, cpu_ratios, gate_ms, true_ms = [], [], [], []
        problems = []
        for pair in range(1, args.pairs + 1):
            runs = (Side(gate, env, devnull), Side(args.yardstick, env, devnull))
            for i in range(args.runs):
                # Taking turns, and which goes first alternates from pair to pair.
                for side in (runs if (i + pair) % 2 else runs[::-1]):
                    side.run()
            gates, trues = runs
            with open(capture, "rb") as f:
                if f.read() != expected_capture:
                    problems.append("pair %d: the capture differs from the first run's" % pair)
            if gates.statuses != first.statuses:
                problems.append("pair %d: statuses %s, not %s" % (pair, sorted(gates.statuses), sorted(first.statuses)))
            wall_ratios.append(gates.wall_ns / trues.wall_ns)
            cpu_ratios.append(gates.cpu_s / trues.cpu_s if trues.cpu_s > 0 else float("nan"))
            gate_ms.append(gates.wall_ns / args.runs / 1e6)
            true_ms.append(trues.wall_ns / args.runs / 1e6)
            print("pair %d: gate %.3f ms, %s %.3f ms a run: ratio %.2f (CPU %.2f)" %
                  (pair, gate_ms[-1], yardstick, true_ms[-1], wall_ratios[-1], cpu_ratios[-1]), flush=True)
        ratio = statistics.median(wall_ratios)
        if first.statuses == {0}:
            verdict = "goal <= %.1f: %s" % (GOAL_RATIO, "met" if ratio <= GOAL_RATIO else "NOT met")
        else:
            verdict = "no goal: LOOP's own processes are in it"
        print("%s, %d pairs of %d runs each: gate %.3f ms a run, %s %.3f ms (medians); "
              "ratio %.2f (%.2f-%.2f; CPU %.2f), %s" %
              (node_name, args.pairs, args.runs, statistics.median(gate_ms), yardstick,
               statistics.median(true_ms), ratio, min(wall_ratios), max(wall_ratios),
               statistics.median(cpu_ratios), verdict))
        print("capture: %d bytes, status %d, the same in every run%s" %
              (len(expected_capture), next(iter(first.statuses)), "" if not problems else "; but:"))
        for problem in problems:
            print("  " + problem)
        return 1 if problems else 0
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
