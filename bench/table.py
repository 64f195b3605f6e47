#!/usr/bin/env python3
"""Collects the figures the benchmarks print and shows them as one table.

Every benchmark script prints, beside its own report, lines of the form

    ROW|<what is measured>|<jd's figure>|<peer>|<peer's figure>|<unit>[|<jd's spread>|<peer's>]

(peer and its figure empty when there is none to compare with; a figure is the median of the
rounds, a spread the lowest and highest of them, "low–high"). This reads such lines from
standard input, passes every other line through unchanged when --echo is given, and prints
the table at the end: each row with jd's figure, the peer's, their spreads in brackets, and
jd's figure over the peer's."""
import os
import sys
import time


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def cell(figure, unit, spread):
    """A figure with its unit, and its spread in brackets unless every round gave the same."""
    if not figure:
        return ""
    text = f"{figure} {unit}" if unit else figure
    low_high = spread.split("–")
    if len(low_high) == 2 and low_high[0] != low_high[1]:
        text += f" ({spread})"
    return text


def main():
    echo = "--echo" in sys.argv
    rows = []
    for line in sys.stdin:
        if line.startswith("ROW|"):
            parts = line.rstrip("\n").split("|")[1:]
            parts += [""] * (7 - len(parts))
            rows.append(parts[:7])
        elif echo:
            sys.stdout.write(line)
            sys.stdout.flush()
    print()
    print(f"jd benchmarks, {time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores; medians of the "
          "rounds, the lowest and highest in brackets")
    print()
    print("| measure | jd | peer | peer's | jd / peer |")
    print("|---|---|---|---|---|")
    for what, jd, peer, theirs, unit, jd_spread, peer_spread in rows:
        a, b = number(jd), number(theirs)
        ratio = f"{a / b:.2f}×" if a is not None and b else ""
        print(f"| {what} | {cell(jd, unit, jd_spread)} | {peer} | "
              f"{cell(theirs, unit, peer_spread)} | {ratio} |")


if __name__ == "__main__":
    main()
