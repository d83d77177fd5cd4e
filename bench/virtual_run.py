#!/usr/bin/env python3
"""A dry run of the Linux gate against the cost of starting a process.

Runs the gate on a copy of a sample node with GATE_CLOCK=virtual and COM1
wired to a capture file, and /bin/true started the same way (the same
environment, directory and standard streams, by posix_spawn), in turns: a
batch of --runs gates, then a batch of --runs /bin/true, --pairs times. Each
pair gives the wall time of a gate run over that of a /bin/true run; the
median of the pairs is printed beside its goal. Every gate run must end with
the node's status and leave the same capture, byte for byte, as the first.

A measurement, not a test: it exits 1 only when a run went wrong.

  bench/virtual_run.py                          # node1 (admitted), 8 pairs of 200
  bench/virtual_run.py --node examples/node2    # refused: LOOP runs too
  bench/virtual_run.py --gate build/asan/gate --pairs 4 --runs 50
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


def spawn(program, env, devnull):
    return os.posix_spawn(program, [program], env, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
        (os.POSIX_SPAWN_DUP2, devnull, 2)])


def batch(program, env, devnull, runs, statuses):
    """Wall time of one run, as the mean over a batch; each run's status is added to `statuses`."""
    start = time.perf_counter_ns()
    for _ in range(runs):
        pid = spawn(program, env, devnull)
        _, status = os.waitpid(pid, 0)
        statuses.add(os.waitstatus_to_exitcode(status))
    return (time.perf_counter_ns() - start) / runs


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

    work = tempfile.mkdtemp(prefix="virtual-run-")
    try:
        node = os.path.join(work, "node")
        shutil.copytree(args.node, node, symlinks=True)
        capture = os.path.join(work, "com1.capture")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GATE_CLOCK": "virtual", "GATE_COM1": capture}
        devnull = os.open(os.devnull, os.O_RDWR)
        os.chdir(node)  # posix_spawn has no working directory of its own

        # One run first: its status and capture are what every later run must give.
        expected_status = set()
        batch(gate, env, devnull, 1, expected_status)
        with open(capture, "rb") as f:
            expected_capture = f.read()
        if len(expected_status) != 1 or expected_status - {0, 1} or not expected_capture:
            sys.exit("the first run ended with %s and captured %d bytes" % (expected_status, len(expected_capture)))

        gate_ns, true_ns, ratios = [], [], []
        problems = []
        for pair in range(args.pairs):
            statuses, true_statuses = set(), set()
            # Taking turns: which goes first alternates, so that a drift favours neither.
            if pair % 2 == 0:
                g = batch(gate, env, devnull, args.runs, statuses)
                t = batch(args.yardstick, env, devnull, args.runs, true_statuses)
            else:
                t = batch(args.yardstick, env, devnull, args.runs, true_statuses)
                g = batch(gate, env, devnull, args.runs, statuses)
            with open(capture, "rb") as f:
                if f.read() != expected_capture:
                    problems.append("pair %d: the capture differs from the first run's" % (pair + 1))
            if statuses != expected_status:
                problems.append("pair %d: statuses %s, not %s" % (pair + 1, sorted(statuses), sorted(expected_status)))
            gate_ns.append(g)
            true_ns.append(t)
            ratios.append(g / t)
            print("pair %d: gate %.3f ms, %s %.3f ms, ratio %.2f" %
                  (pair + 1, g / 1e6, os.path.basename(args.yardstick), t / 1e6, g / t), flush=True)
        ratio = statistics.median(ratios)
        print("%s, %d pairs of %d runs: gate %.3f ms a run, %s %.3f ms (medians); "
              "ratio %.2f (%.2f-%.2f), goal <= %.1f: %s" %
              (os.path.basename(args.node.rstrip("/")), args.pairs, args.runs,
               statistics.median(gate_ns) / 1e6, os.path.basename(args.yardstick),
               statistics.median(true_ns) / 1e6, ratio, min(ratios), max(ratios), GOAL_RATIO,
               "met" if ratio <= GOAL_RATIO else "NOT met"))
        print("capture: %d bytes, status %d, the same in every run%s" %
              (len(expected_capture), next(iter(expected_status)), "" if not problems else " but:"))
        for problem in problems:
            print("  " + problem)
        return 1 if problems else 0
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
