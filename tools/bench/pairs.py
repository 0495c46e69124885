#!/usr/bin/env python3
"""Runs two programs in alternating pairs through timed_exec and reports the paired figures.

pairs.py TIMED_EXEC STAMP RUNS WARMUP NAME_A NAME_B -- A [ARGS...] -- B [ARGS...]

Each pair runs A and B back to back, the order swapped every pair, so that whatever else the machine
does at that moment weighs on both. Per pair: the ratio A/B and the difference A-B of the time to the
first paint (or to the exit, for a program that paints nothing) and of the peak memory; reported as
median, min and max over the pairs."""
import statistics
import subprocess
import sys


def run(timed_exec, stamp, command):
    line = subprocess.run([timed_exec, stamp, *command], check=True, capture_output=True, text=True).stdout
    first, total, rss, code = line.split()
    if int(code) != 0:
        sys.exit(f"{command[0]} ended with status {code}")
    return (float(total) if first == "-" else float(first)), float(total), int(rss), first != "-"


def summary(values, unit):
    return (f"median {statistics.median(values):.{unit}f}, min {min(values):.{unit}f}, "
            f"max {max(values):.{unit}f}")


def commands(rest):
    """The two command lines of `-- A [ARGS...] -- B [ARGS...]`."""
    cut = rest.index("--", 1)
    return rest[1:cut], rest[cut + 1:]


def alternate(runs, warmup, run_a, run_b):
    """The (A, B) results of `runs` pairs after `warmup` pairs, the order swapped every pair."""
    rows = []
    for i in range(warmup + runs):
        if i % 2 == 0:
            ra, rb = run_a(), run_b()
        else:
            rb, ra = run_b(), run_a()
        if i >= warmup:
            rows.append((ra, rb))
    return rows


def main():
    timed_exec, stamp, runs, warmup, name_a, name_b = sys.argv[1:7]
    a, b = commands(sys.argv[7:])
    runs = int(runs)
    rows = alternate(runs, int(warmup), lambda: run(timed_exec, stamp, a), lambda: run(timed_exec, stamp, b))
    t_a = [ra[0] for ra, _ in rows]
    t_b = [rb[0] for _, rb in rows]
    x_a = [ra[1] for ra, _ in rows]
    x_b = [rb[1] for _, rb in rows]
    m_a = [ra[2] / 1024 for ra, _ in rows]
    m_b = [rb[2] / 1024 for _, rb in rows]
    painted = all(ra[3] for ra, _ in rows)
    what = "first paint" if painted else "exit"
    print(f"{runs} alternating pairs, {name_a} against {name_b}")
    print(f"  start to {what}, ms: {name_a} {summary(t_a, 1)};  {name_b} {summary(t_b, 1)}")
    print(f"    pair ratio {summary([x / y for x, y in zip(t_a, t_b)], 2)};  "
          f"difference ms {summary([x - y for x, y in zip(t_a, t_b)], 1)}")
    if painted:
        print(f"  start to exit, pair ratio {summary([x / y for x, y in zip(x_a, x_b)], 2)};  "
              f"difference ms {summary([x - y for x, y in zip(x_a, x_b)], 1)}")
    print(f"  peak memory, MiB: {name_a} {summary(m_a, 1)};  {name_b} {summary(m_b, 1)}")
    print(f"    pair ratio {summary([x / y for x, y in zip(m_a, m_b)], 2)}")

if __name__ == "__main__":
    main()
