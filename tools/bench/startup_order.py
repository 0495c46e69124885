#!/usr/bin/env python3
"""The functions of PROGRAM that ran in a callgrind run (made with --dump-instr=yes), one mangled name a
line, for the linker's symbol ordering file; and, on stderr, how many pages and 64 KiB blocks of the
program's code that run touched (the kernel maps a file's pages in such blocks around each fault).
Usage: startup_order.py CALLGRIND_OUT PROGRAM > ORDER"""
import bisect
import os
import re
import subprocess
import sys


def executed_addresses(path, program_name):
    names = {}
    current = None
    addresses = set()
    last = 0
    with open(path) as out:
        for line in out:
            if line.startswith(("ob=", "cob=")):
                m = re.match(r"c?ob=\((\d+)\)(?: (.*))?", line.strip())
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                if line.startswith("ob="):
                    current = names.get(m.group(1))
                continue
            if re.match(r"^[a-z]+=", line):
                continue
            m = re.match(r"^(0x[0-9a-f]+|\+\d+|-\d+|\*)\s", line)
            if not m:
                continue
            token = m.group(1)
            if token.startswith("0x"):
                last = int(token, 16)
            elif token.startswith("+"):
                last += int(token[1:])
            elif token.startswith("-"):
                last -= int(token[1:])
            if current and os.path.basename(current) == program_name:
                addresses.add(last)
    return addresses


def functions(program):
    listed = subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True, check=True)
    found = []
    for line in listed.stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            found.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    return sorted(found)


def main():
    callgrind_out, program = sys.argv[1:3]
    addresses = executed_addresses(callgrind_out, os.path.basename(program))
    symbols = functions(program)
    starts = [s[0] for s in symbols]
    ran = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and symbols[i][0] <= address < symbols[i][0] + symbols[i][1]:
            ran.add(symbols[i][2])
    print("# The functions of updater-windows that run from its start to its first screen, laid out together")
    print("# by the linker. Written by tools/bench/startup_order.sh; not to be edited by hand.")
    for name in sorted(ran):
        print(name)
    pages = {a // 4096 for a in addresses}
    blocks = {a // 65536 for a in addresses}
    print(f"{len(ran)} functions ran; the run touched {len(pages)} pages of code in {len(blocks)} blocks of 64 KiB",
          file=sys.stderr)


main()
