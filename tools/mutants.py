#!/usr/bin/env python3
"""Mutation check: applies each one-line mutant of the lists, one at a time,
rebuilds, runs the tests, and prints the mutants no test failed on.

A list is a file named mutants.txt beside the code it changes (src/dc6/,
src/pcx/, ...). Each mutant is one line:

    FILE | ORIGINAL | REPLACEMENT

FILE is relative to the list's folder; ORIGINAL must occur exactly once in it
(a mutant whose text has gone is reported, so that the list is kept current);
REPLACEMENT may be empty. Blank lines and lines beginning with # are comments.
A comment line just above a mutant may say more of it:
    # equivalent: WHY   no test can tell it from the code; it is run all the
                        same and reported apart
    # sanitizer: WHY    a read or write outside a buffer, which a Release build
                        does not notice: a mutant the Release pass leaves alive
                        is run again in a build with the sanitizers
    # processors: WHY   a fault that shows only on processors other than this
                        one: a mutant the Release pass leaves alive is run
                        again under the emulated processors of
                        tests/cpu/run_cpu_models.sh (qemu-x86_64)
A mutant of a Windows file (FILE ending in _win32.cpp), which the Linux build
does not compile, is tried only in a Windows build (mingw-w64, as make
windows builds it) whose tests run under wine, as make test-windows runs them;
--windows-tests REGEX runs only the Windows tests of that name there.

Usage: tools/mutants.py [--build DIR] [--jobs N] [--only TEXT] [--shard K/N] [--timeout SECONDS] [-- CTEST ARGS]
(-- -E Peers/ leaves out the slow tests against the image editors. --shard 2/3
takes every third mutant from the second on, so that copies of the tree can
share the list between them.)
Exit status 1 when a mutant survives that is not marked equivalent, when one
no longer applies, or when one does not build.
"""
import argparse
import atexit
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


class Mutant:
    def __init__(self, listing, line_number, path, original, replacement, notes):
        self.listing = listing
        self.line_number = line_number
        self.path = path
        self.original = original
        self.replacement = replacement
        self.equivalent = notes.get("equivalent")
        self.sanitizer = notes.get("sanitizer")
        self.processors = notes.get("processors")

    def name(self):
        return f"{self.listing.relative_to(ROOT)}:{self.line_number}"

    def describe(self):
        return f"{self.path.relative_to(ROOT)}: {self.original.strip()}  ->  {self.replacement.strip() or '(removed)'}"


def read_lists():
    mutants = []
    for listing in sorted(ROOT.glob("src/**/mutants.txt")):
        notes = {}
        for number, line in enumerate(listing.read_text().splitlines(), 1):
            stripped = line.strip()
            if not stripped:
                continue
            if stripped.startswith("#"):
                for kind in ("equivalent", "sanitizer", "processors"):
                    if stripped.startswith(f"# {kind}:"):
                        notes[kind] = stripped[len(f"# {kind}:"):].strip()
                continue
            # An empty replacement leaves the line ending in " |".
            parts = (line + " " if line.endswith(" |") else line).split(" | ")
            if len(parts) != 3:
                sys.exit(f"{listing}:{number}: expected FILE | ORIGINAL | REPLACEMENT")
            path = listing.parent / parts[0].strip()
            mutants.append(Mutant(listing, number, path, parts[1], parts[2], notes))
            notes = {}
    return mutants


def run(command, log, timeout=None):
    """The command's exit status; 124 when it runs past `timeout` seconds, after
    its whole process group is killed."""
    with open(log, "a") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        process = subprocess.Popen(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            out.write(f"(stopped after {timeout} s)\n")
            return 124
        except BaseException:
            os.killpg(process.pid, signal.SIGKILL)
            raise


class Build:
    def __init__(self, folder, jobs, ctest, cmake_args, suite_timeout, compiler=None):
        """`compiler` "clang" builds with clang, as the sanitizer build of make test-sanitize does."""
        self.folder = folder
        self.suite_timeout = suite_timeout
        self.jobs = jobs
        self.ctest = ctest
        self.log = ROOT / folder / "mutants.log"
        environment = dict(os.environ)
        if compiler == "clang":
            environment.update(CC="clang", CXX="clang++")
            # A folder configured with another compiler is made afresh: cmake
            # would otherwise drop the other settings along with the old compiler.
            cache = ROOT / folder / "CMakeCache.txt"
            if cache.exists() and "clang" not in next(
                    (line for line in cache.read_text().splitlines() if line.startswith("CMAKE_CXX_COMPILER:")), ""):
                shutil.rmtree(ROOT / folder)
        subprocess.run(["cmake", "-S", ".", "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DTILECAST_BENCH=OFF"] +
                       cmake_args, cwd=ROOT, check=True, stdout=subprocess.DEVNULL, env=environment)
        self.log.write_text("")

    def builds(self):
        return run(["cmake", "--build", self.folder, "-j", str(self.jobs)], self.log) == 0

    def tests_pass(self):
        command = ["ctest", "--test-dir", self.folder, "-j", str(self.jobs), "--stop-on-failure"]
        # ctest's own --timeout stops timing the tests still running once
        # --stop-on-failure has seen a failure, so a test a mutant sent into a
        # loop would hold the run for ever; a suite that runs this long has
        # failed in any case.
        return run(command + self.ctest, self.log, self.suite_timeout) == 0

    def windows_pass(self):
        return run(["ctest", "--test-dir", self.folder, "-j", str(self.jobs), "--stop-on-failure",
                    "--repeat", "until-pass:2"] + self.ctest, self.log, self.suite_timeout) == 0

    def emulated_processors_pass(self):
        return run(["bash", "tests/cpu/run_cpu_models.sh", self.folder], self.log, self.suite_timeout) == 0


def is_windows(mutant):
    return mutant.path.name.endswith("_win32.cpp")


def windows_build(folder, jobs, ctest, suite_timeout):
    """A Windows build in `folder`, with a wine server of its own for the run
    (stopped at exit), or None where mingw-w64 or wine is missing."""
    if not shutil.which("x86_64-w64-mingw32-g++-posix") or not shutil.which("wine"):
        return None
    subprocess.run(["bash", "tools/fetch-sources.sh", "libspng", "giflib", "libisal"], cwd=ROOT, check=True)
    sources = ROOT / "build-sources"
    os.environ.update(WINEPREFIX=str(ROOT / folder / "wine-prefix"), WINEDEBUG="-all")
    (ROOT / folder).mkdir(exist_ok=True)
    subprocess.run(["wineserver", "--persistent"], cwd=ROOT)
    atexit.register(lambda: subprocess.run(["wineserver", "--kill"], cwd=ROOT))
    subprocess.run(["wineboot", "--init"], cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Build(folder, jobs, ctest, ["-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake",
                                       f"-DTILECAST_SPNG_SOURCE_DIR={sources / 'libspng'}",
                                       f"-DTILECAST_GIF_SOURCE_DIR={sources / 'giflib'}",
                                       f"-DTILECAST_ISAL_SOURCE_DIR={sources / 'libisal'}"], suite_timeout)


def try_mutant(build, mutant, passes):
    """'stale', 'unbuilt', 'survived' or 'killed'; the file is put back whatever happens."""
    text = mutant.path.read_text() if mutant.path.exists() else ""
    if text.count(mutant.original) != 1:
        return "stale"
    try:
        mutant.path.write_text(text.replace(mutant.original, mutant.replacement))
        if not build.builds():
            return "unbuilt"
        return "survived" if passes() else "killed"
    finally:
        mutant.path.write_text(text)


def run_pass(build, mutants, label, passes=None):
    """Each mutant's outcome; `passes` is the check a mutant must fail to be
    killed (the test suite unless another is given)."""
    passes = passes or build.tests_pass
    print(f"{label}: {len(mutants)} mutants; the log is {build.log.relative_to(ROOT)}", flush=True)
    started = time.monotonic()
    if not build.builds() or not passes():
        sys.exit("the tests fail without any mutant: nothing to measure")
    # A mutant's run may take a few times as long as the clean one (which
    # includes a rebuild) before it counts as one that never ends.
    build.suite_timeout = min(build.suite_timeout, max(120, 4 * int(time.monotonic() - started)))
    outcomes = {}
    for index, mutant in enumerate(mutants, 1):
        started = time.monotonic()
        outcomes[mutant] = try_mutant(build, mutant, passes)
        shown = {"survived": "EQUIVALENT" if mutant.equivalent else "SURVIVED", "killed": "killed",
                 "stale": "STALE", "unbuilt": "NO BUILD"}[outcomes[mutant]]
        print(f"[{index}/{len(mutants)}] {shown:10} {mutant.name()}  {mutant.describe()}  "
              f"({time.monotonic() - started:.0f} s)", flush=True)
    build.builds()  # leaves the build as the sources are
    return outcomes


def main():
    parser = argparse.ArgumentParser(description="Applies each mutant, rebuilds, runs the tests.")
    parser.add_argument("--build", default="build-mutants")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "4")))
    parser.add_argument("--only", default="", help="only the mutants whose line holds this text")
    parser.add_argument("--shard", default="1/1", help="K/N: only the K-th of every N mutants")
    parser.add_argument("--timeout", type=int, default=120,
                        help="seconds a test may take: a mutant that makes a test hang is killed by this")
    parser.add_argument("--suite-timeout", type=int, default=900,
                        help="the most seconds the whole suite may take before the mutant counts as killed "
                             "(less when four times the clean run is less)")
    parser.add_argument("--windows-tests", default="", help="in the Windows build, only the tests of this name")
    parser.add_argument("ctest", nargs="*", help="more ctest arguments, after --")
    args = parser.parse_args()
    args.ctest = ["--timeout", str(args.timeout)] + args.ctest
    # The sources are put back whatever happens, a kill included.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    shard, shards = (int(part) for part in args.shard.split("/"))
    if not 1 <= shard <= shards:
        sys.exit("--shard K/N needs 1 <= K <= N")
    mutants = [m for index, m in enumerate(read_lists()) if args.only in m.describe() and index % shards == shard - 1]
    windows = [m for m in mutants if is_windows(m)]
    release = Build(args.build, args.jobs, args.ctest, [], args.suite_timeout)
    on_linux = [m for m in mutants if m not in windows]
    outcomes = run_pass(release, on_linux, "Release") if on_linux or not windows else {}
    emulated = [m for m in mutants if m.processors and outcomes[m] == "survived"]
    if emulated:
        for mutant, outcome in run_pass(release, emulated, "\nUnder emulated processors",
                                        release.emulated_processors_pass).items():
            outcomes[mutant] = outcome
    second = [m for m in mutants if m.sanitizer and outcomes[m] == "survived"]
    if second:
        sanitized = Build(args.build + "-sanitize", args.jobs, args.ctest,
                          ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTILECAST_SANITIZE=ON"], args.suite_timeout,
                          compiler="clang")
        for mutant, outcome in run_pass(sanitized, second, "\nUnder the sanitizers").items():
            outcomes[mutant] = outcome

    if windows:
        windows_ctest = args.ctest + (["-R", args.windows_tests] if args.windows_tests else [])
        build = windows_build(args.build + "-windows", args.jobs, windows_ctest, args.suite_timeout)
        if build is None:
            print("\nNo mingw-w64 or no wine: the mutants of the Windows files are not run", flush=True)
            for mutant in windows:
                outcomes[mutant] = "unbuilt"
        else:
            outcomes.update(run_pass(build, windows, "\nWindows build, under wine", build.windows_pass))

    def those(outcome, test=lambda m: True):
        return [m for m in mutants if outcomes[m] == outcome and test(m)]

    survivors = those("survived", lambda m: not m.equivalent)
    equivalent = those("survived", lambda m: m.equivalent)
    stale, unbuilt = those("stale"), those("unbuilt")
    applied = len(mutants) - len(stale)
    print(f"\n{applied} applied: {len(those('killed'))} killed ({len(those('killed', lambda m: m in second))} of them "
          f"only under the sanitizers, {len(those('killed', lambda m: m in emulated))} only under emulated processors), "
          f"{len(survivors)} survived, {len(equivalent)} equivalent, {len(unbuilt)} did "
          f"not build; {len(stale)} no longer apply")
    for mutant in survivors:
        print(f"SURVIVED    {mutant.name()}  {mutant.describe()}")
    for mutant in equivalent:
        print(f"EQUIVALENT  {mutant.name()}  {mutant.describe()}\n            {mutant.equivalent}")
    for mutant in stale + unbuilt:
        print(f"{'STALE' if mutant in stale else 'NO BUILD':11} {mutant.name()}  {mutant.describe()}")
    for mutant in those("killed", lambda m: m.equivalent):
        print(f"NOTE        {mutant.name()} is marked equivalent, but a test kills it")
    return 1 if survivors or stale or unbuilt else 0


if __name__ == "__main__":
    sys.exit(main())
