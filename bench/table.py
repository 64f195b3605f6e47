#!/usr/bin/env python3
"""Collects the figures the benchmarks print and shows them as one table.

Every benchmark script prints, beside its own report, lines of the form

    ROW|<what is measured>|<jd's figure>|<peer>|<peer's figure>|<unit>

(peer and its figure empty when there is none to compare with). This reads such lines from
standard input, passes every other line through unchanged when --echo is given, and prints
the table at the end: each row with jd's figure, the peer's, and jd's figure over the
peer's."""
import os
import sys
import time


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def main():
    echo = "--echo" in sys.argv
    rows = []
    for line in sys.stdin:
        if line.startswith("ROW|"):
            parts = line.rstrip("\n").split("|")[1:]
            parts += [""] * (5 - len(parts))
            rows.append(parts[:5])
        elif echo:
            sys.stdout.write(line)
            sys.stdout.flush()
    print()
    print(f"jd benchmarks, {time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores")
    print()
    print("| measure | jd | peer | peer's | jd / peer |")
    print("|---|---|---|---|---|")
    for what, jd, peer, theirs, unit in rows:
        a, b = number(jd), number(theirs)
        ratio = f"{a / b:.2f}×" if a is not None and b else ""
        u = f" {unit}" if unit else ""
        print(f"| {what} | {jd}{u} | {peer} | {theirs + u if theirs else ''} | {ratio} |")


if __name__ == "__main__":
    main()
