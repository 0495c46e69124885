#!/usr/bin/env python3
"""Times two terminal programs to their first prompt, in alternating pairs, on pseudo-terminals.

prompt_pairs.py RUNS WARMUP NAME_A NAME_B -- A [ARGS...] -- B [ARGS...]

Each run starts the program on a new pseudo-terminal and reads what it shows until the prompt (a line
that starts with "> ") is there; the time from just before the program is started to then, and the
peak resident set of the program, which is then killed. Each pair runs A and B back to back, the order
swapped every pair; per pair the ratio A/B of both, reported as median, min and max."""
import os
import pty
import select
import signal
import sys
import time

from pairs import alternate, commands, summary

PROMPT = b"\n> "


def run(command):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(command[0], command)
        finally:
            os._exit(127)
    shown = b""
    deadline = start + 30
    while PROMPT not in shown:
        left = deadline - time.monotonic()
        if left <= 0:
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"{command[0]} showed no prompt in 30 s: {shown[-300:]!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                shown += os.read(fd, 65536)
            except OSError:
                sys.exit(f"{command[0]} ended before its prompt: {shown[-300:]!r}")
    elapsed = (time.monotonic() - start) * 1000
    os.kill(pid, signal.SIGKILL)
    _, _, usage = os.wait4(pid, 0)
    os.close(fd)
    return elapsed, usage.ru_maxrss / 1024


def main():
    runs, warmup, name_a, name_b = sys.argv[1:5]
    a, b = commands(sys.argv[5:])
    runs = int(runs)
    rows = alternate(runs, int(warmup), lambda: run(a), lambda: run(b))
    t_a, t_b = [ra[0] for ra, _ in rows], [rb[0] for _, rb in rows]
    m_a, m_b = [ra[1] for ra, _ in rows], [rb[1] for _, rb in rows]
    print(f"{runs} alternating pairs, {name_a} against {name_b}")
    print(f"  start to first prompt, ms: {name_a} {summary(t_a, 1)};  {name_b} {summary(t_b, 1)}")
    print(f"    pair ratio {summary([x / y for x, y in zip(t_a, t_b)], 2)};  "
          f"difference ms {summary([x - y for x, y in zip(t_a, t_b)], 1)}")
    print(f"  peak memory, MiB: {name_a} {summary(m_a, 1)};  {name_b} {summary(m_b, 1)}")
    print(f"    pair ratio {summary([x / y for x, y in zip(m_a, m_b)], 2)}")


main()
