#!/usr/bin/env python3
"""Everyday command lines through two builds of tilecast, side by side.

    tools/smoke_table.py LINUX_TILECAST OTHER_TILECAST

The other build is the Windows one (a .exe, run under wine with WINEPREFIX
from the environment) or another Linux build (the static one beside the
dynamic one). Each case runs its commands in turn in a fresh folder for each
binary and compares what a user sees: the console bytes and the exit status
of every command, and at the end every file in the folder, byte for byte (PNG
files too: every build deflates with the same ISA-L). For a Windows build
the system's reason for a missing file is in each system's words, and in the
cases marked `backslashes` the Windows runs write "\\" where the Linux runs
write "/", their console bytes compared with "\\" read as "/". Prints one
line per case and ends with "N passed, N failed"; the exit status is 1 on any
difference.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
JAPANESE = "\u65e5\u672c"  # two kanji, for a name outside ASCII

# Files every folder starts with.
SEEDS = {
    "sprite.pcx": (EXAMPLES / "sprite.pcx").read_bytes(),
    "sprite.pal": (EXAMPLES / "sprite.pal").read_bytes(),
    "empty.pcx": b"",
    "text.pcx": b"not a picture\n",
}
SEED_FOLDERS = ["folder.dc6"]

CASES = [
    # (name, setup {path: seed file}, commands, backslashes)
    ("help and version", {}, [["-?"], ["-h"], ["--help"], ["--version"], []], False),
    ("pcx to dc6", {}, [["sprite.pcx"]], False),
    ("pcx to dc6 with transcol and palette", {}, [["sprite.pcx", "-transcol", "0", "-pal", "sprite.pal"]], False),
    ("dc6 back to pcx, replacing it", {},
     [["sprite.pcx", "-transcol", "0"], ["sprite.dc6", "-transcol", "0", "-pal", "sprite.pal"]], False),
    ("dc6 to png and png to dc6", {},
     [["sprite.pcx"], ["sprite.dc6", "-png"], ["sprite.png", "-transcol", "0"]], False),
    ("sheet and manifest", {},
     [["sprite.pcx"], ["sprite.dc6", "-sheet"], ["sprite.json"], ["sprite.dc6"]], False),
    ("png sheet and manifest", {},
     [["sprite.pcx"], ["sprite.dc6", "-sheet", "-png", "-pal", "sprite.pal"], ["sprite.json", "-pal", "sprite.pal"]],
     False),
    ("a sheet taken as a plain picture", {},
     [["sprite.pcx"], ["sprite.dc6", "-sheet"], ["sprite.pcx", "-plain"], ["sprite.json"]], False),
    ("tiles rows of a width", {}, [["sprite.pcx"], ["sprite.dc6", "-width", "256"]], False),
    ("gif preview", {},
     [["sprite.pcx"], ["sprite.dc6", "-gif"], ["sprite.dc6", "-gif", "-delay", "20", "-pal", "sprite.pal"]], False),
    ("quiet", {}, [["-q", "sprite.pcx"], ["-q", "missing.pcx"]], False),
    ("pixel limit", {}, [["sprite.pcx", "-maxpixels", "10"]], False),
    ("transcol values", {}, [["sprite.pcx", "-transcol", "300"], ["sprite.pcx", "-transcol", "x"]], False),
    ("bad and missing inputs", {},
     [["missing.pcx"], ["missing.dc6"], ["empty.pcx"], ["text.pcx"], ["folder.dc6"], ["sprite.pcx", "-bogus"],
      ["sprite.pcx", "-pal", "missing.pal"], ["sprite.pcx", "-pal", "text.pcx"], ["sprite.pcx", "-pal"]], False),
    ("several inputs", {"my sprite.pcx": "sprite.pcx"}, [["sprite.pcx", "my sprite.pcx", "missing.pcx"]], False),
    ("names with spaces", {"my sprite.pcx": "sprite.pcx"}, [["my sprite.pcx"], ["my sprite.dc6", "-png"]], False),
    ("names outside ascii", {JAPANESE + ".pcx": "sprite.pcx"},
     [[JAPANESE + ".pcx"], [JAPANESE + ".dc6", "-sheet"], [JAPANESE + ".json"]], False),
    ("backslashes", {"sub/sprite.pcx": "sprite.pcx"},
     [["sub\\sprite.pcx"], ["sub\\sprite.dc6", "-sheet"], ["sub\\sprite.json"], ["sub\\sprite.dc6", "-png"]], True),
    ("a dotted folder", {"a.b/noext": "sprite.pcx"}, [["a.b\\noext"]], True),
    ("an output folder", {"sub/sprite.pcx": "sprite.pcx"},
     [["sub\\sprite.pcx", "-o", "out"], ["out\\sprite.dc6", "-sheet", "-gif", "-o", "sheets\\deep"],
      ["sheets\\deep\\sprite.json", "-o", "back"]], True),
]


# The Linux reason for a missing file, and the Windows ones (wine's, then Windows' own).
MISSING_REASON = b"\nNo such file or directory\n"
WINDOWS_MISSING_REASONS = [b"\nFile not found\n", b"\nThe system cannot find the file specified\n"]


def in_linux_words(console):
    for reason in WINDOWS_MISSING_REASONS:
        console = console.replace(reason, MISSING_REASON)
    return console


def prepare(folder, setup):
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)
    for name in SEED_FOLDERS:
        (folder / name).mkdir()
    for name, seed in setup.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(SEEDS[seed])


def files_of(folder):
    found = {}
    for path in sorted(folder.rglob("*")):
        key = path.relative_to(folder).as_posix()
        found[key] = None if path.is_dir() else path.read_bytes()
    return found


def run(command, folder):
    done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return done.stdout, done.returncode


def describe(difference):
    kind, linux, other = difference
    return f"    {kind}:\n      linux:   {linux!r}\n      other:   {other!r}"


def compare_case(linux_binary, windows_binary, case, scratch):
    """windows_binary: the other build, a Windows one when it ends in .exe."""
    name, setup, commands, backslashes = case
    on_windows = windows_binary.endswith(".exe")
    backslashes = backslashes and on_windows
    linux_folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    windows_folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    prepare(linux_folder, setup)
    prepare(windows_folder, setup)
    differences = []
    for args in commands:
        linux_args = [a.replace("\\", "/") for a in args] if backslashes else args
        linux_out, linux_status = run([linux_binary] + linux_args, linux_folder)
        if on_windows:
            windows_out, windows_status = run(["wine", windows_binary] + args, windows_folder)
            windows_out = in_linux_words(windows_out)
        else:
            windows_out, windows_status = run([windows_binary] + linux_args, windows_folder)
        if backslashes:
            windows_out = windows_out.replace(b"\\", b"/")
        shown = " ".join(args) or "(no arguments)"
        if linux_out != windows_out:
            differences.append((f"console of `{shown}`", linux_out, windows_out))
        if linux_status != windows_status:
            differences.append((f"exit status of `{shown}`", linux_status, windows_status))
    linux_files = files_of(linux_folder)
    windows_files = files_of(windows_folder)
    for path in sorted(set(linux_files) | set(windows_files)):
        ours = linux_files.get(path, "(missing)")
        theirs = windows_files.get(path, "(missing)")
        if ours != theirs:
            short = lambda v: v if not isinstance(v, bytes) else f"{len(v)} bytes"
            differences.append((f"file {path}", short(ours), short(theirs)))
    return differences


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    linux_binary = str(pathlib.Path(sys.argv[1]).resolve())
    windows_binary = str(pathlib.Path(sys.argv[2]).resolve())
    if windows_binary.endswith(".exe") and shutil.which("wine") is None:
        sys.exit("smoke_table: wine is not installed")
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="tilecast-smoke-") as scratch:
        for case in CASES:
            differences = compare_case(linux_binary, windows_binary, case, scratch)
            if differences:
                failed += 1
                print(f"DIFFERS {case[0]}")
                for difference in differences:
                    print(describe(difference))
            else:
                passed += 1
                print(f"same    {case[0]}")
    print(f"smoke: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
