#!/usr/bin/env python3
"""Mutation check: applies each one-line mutant of the lists, one at a time,
rebuilds, runs the tests, and prints the mutants no test failed on.

A list is a file named mutants.txt beside the code it changes (src/dc6/,
src/pcx/, ...). Each mutant is one line:

    FILE | ORIGINAL | REPLACEMENT

FILE is relative to the list's folder; ORIGINAL must occur exactly once in it
(a mutant whose text has gone is reported, so that the list is kept current);
REPLACEMENT may be empty. Blank lines and lines beginning with # are comments.
A comment line "# equivalent: WHY" marks the next mutant as one no test can
tell from the code; it is run all the same and reported apart.

Usage: tools/mutants.py [--build DIR] [--jobs N] [--only TEXT] [-- CTEST ARGS]
Exit status 1 when a mutant survives that is not marked equivalent, when one
no longer applies, or when one does not build.
"""
import argparse
import os
import pathlib
import signal
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


class Mutant:
    def __init__(self, listing, line_number, path, original, replacement, equivalent):
        self.listing = listing
        self.line_number = line_number
        self.path = path
        self.original = original
        self.replacement = replacement
        self.equivalent = equivalent

    def name(self):
        return f"{self.listing.relative_to(ROOT)}:{self.line_number}"

    def describe(self):
        return f"{self.path.relative_to(ROOT)}: {self.original.strip()}  ->  {self.replacement.strip() or '(removed)'}"


def read_lists():
    mutants = []
    for listing in sorted(ROOT.glob("src/**/mutants.txt")):
        equivalent = None
        for number, line in enumerate(listing.read_text().splitlines(), 1):
            stripped = line.strip()
            if not stripped:
                continue
            if stripped.startswith("#"):
                if stripped.startswith("# equivalent:"):
                    equivalent = stripped[len("# equivalent:"):].strip()
                continue
            # An empty replacement leaves the line ending in " |".
            parts = (line + " " if line.endswith(" |") else line).split(" | ")
            if len(parts) != 3:
                sys.exit(f"{listing}:{number}: expected FILE | ORIGINAL | REPLACEMENT")
            path = listing.parent / parts[0].strip()
            mutants.append(Mutant(listing, number, path, parts[1], parts[2], equivalent))
            equivalent = None
    return mutants


def run(command, log, timeout=None):
    with open(log, "a") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        return subprocess.run(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode


def build(args, log):
    return run(["cmake", "--build", args.build, "-j", str(args.jobs)], log) == 0


def tests_pass(args, log):
    command = ["ctest", "--test-dir", args.build, "-j", str(args.jobs), "--stop-on-failure", "--timeout", "300"]
    return run(command + args.ctest, log) == 0


def main():
    parser = argparse.ArgumentParser(description="Applies each mutant, rebuilds, runs the tests.")
    parser.add_argument("--build", default="build-mutants")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "4")))
    parser.add_argument("--only", default="", help="only the mutants whose line holds this text")
    parser.add_argument("ctest", nargs="*", help="more ctest arguments, after --")
    args = parser.parse_args()

    mutants = [m for m in read_lists() if args.only in m.describe()]
    log = ROOT / args.build / "mutants.log"
    subprocess.run(["cmake", "-S", ".", "-B", args.build, "-DCMAKE_BUILD_TYPE=Release", "-DTILECAST_BENCH=OFF"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    log.write_text("")
    print(f"{len(mutants)} mutants; the log is {log.relative_to(ROOT)}", flush=True)
    if not build(args, log) or not tests_pass(args, log):
        sys.exit("the tests fail without any mutant: nothing to measure")

    # A mutant's file is put back whatever happens, Ctrl-C included.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    killed, survived, equivalent, stale, unbuilt = [], [], [], [], []
    for index, mutant in enumerate(mutants, 1):
        text = mutant.path.read_text() if mutant.path.exists() else ""
        if text.count(mutant.original) != 1:
            stale.append(mutant)
            print(f"[{index}/{len(mutants)}] STALE    {mutant.name()}  {mutant.describe()}", flush=True)
            continue
        started = time.monotonic()
        try:
            mutant.path.write_text(text.replace(mutant.original, mutant.replacement))
            if not build(args, log):
                outcome, bucket = "NO BUILD", unbuilt
            elif tests_pass(args, log):
                outcome, bucket = ("EQUIVALENT", equivalent) if mutant.equivalent else ("SURVIVED", survived)
            else:
                outcome, bucket = "killed", killed
        finally:
            mutant.path.write_text(text)
        bucket.append(mutant)
        seconds = time.monotonic() - started
        print(f"[{index}/{len(mutants)}] {outcome:10} {mutant.name()}  {mutant.describe()}  ({seconds:.0f} s)",
              flush=True)
    build(args, log)  # leaves the build as the sources are

    applied = len(mutants) - len(stale)
    print(f"\n{applied} applied: {len(killed)} killed, {len(survived)} survived, {len(equivalent)} equivalent, "
          f"{len(unbuilt)} did not build; {len(stale)} no longer apply")
    for mutant in survived:
        print(f"SURVIVED  {mutant.name()}  {mutant.describe()}")
    for mutant in equivalent:
        print(f"EQUIVALENT  {mutant.name()}  {mutant.describe()}\n    (killed by no test: {mutant.equivalent})")
    for mutant in killed:
        if mutant.equivalent:
            print(f"NOTE  {mutant.name()} is marked equivalent but a test killed it")
    return 1 if survived or stale or unbuilt else 0


if __name__ == "__main__":
    sys.exit(main())
