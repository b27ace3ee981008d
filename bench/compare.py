#!/usr/bin/env python3
"""Times whole conversions against cp and the installed PCX and PNG peers. Every job
runs in a folder of its own on a pristine copy of its input (checked
unchanged at the end), its outputs removed before each run so that each run
creates its files anew; cp writes a new file. Runs are interleaved and
repeated, and the median of each is reported, as a ratio to cp of the same
input. Peak memory of tilecast runs comes from /usr/bin/time -v. Given a
second, dynamically linked build (--dynamic PATH), its runs are interleaved
with the static build's and shown beside them.

    compare.py TILECAST MAKE_BENCH_FILES WORK [--dynamic TILECAST]"""
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

PILLOW_PYTHON = "/usr/bin/python3"  # Debian's python3-pil is installed for this interpreter
ROUNDS = {256: 41, 4000: 9, 8000: 9}
FRAME_ROUNDS = 15

# The targets the streamed conversions are held to.
TARGET_LARGE_PCX_TO_DC6 = 2.5  # x cp of the input, 8000 x 8000
TARGET_LARGE_DC6_TO_PCX = 1.2  # x cp of the output (the PCX file tilecast writes)
TARGET_SMALL = 1.0             # x cp, 256 x 256, each direction
TARGET_PILLOW = 12.0           # at least this much faster than Pillow
TARGET_PILLOW_PCX_TO_DC6 = 12.0  # the same for reading PCX
TARGET_RSS_MIB = 24.0
TARGET_MANIFEST_EXTRA_MIB = 8.0  # a manifest's sheet or source costs at most this more than the same file as an input
TARGET_FRAMES = 1.2            # x creating and writing the same files the safe way
TARGET_PNG_WRITE = 15.0        # x faster than Pillow's indexed save, 8000 x 8000, on PNG_CORES cores
PNG_CORES = "0-3"              # the processors the PNG runs are pinned to (taskset), where there are so many
TARGET_PNG_SIZE = 1.05         # x Pillow's file
TARGET_PNG_READ = 3.0          # x faster than Pillow's open+load, DC6 write included
TARGET_BATCH = 3.0             # one run over every input x faster than one input at a time (-j 1)
TARGET_ASEPRITE = 3.0          # x cp of the file written, 1024 x 1024 x 64 frames, each direction
BATCH_FILES = 2000
BATCH_ROUNDS = 5
# Against an earlier build of the program (TILECAST_EARLIER, e.g. one from before
# the files of an input were published together), on two processors.
TARGET_EARLIER_BATCH = 1.4     # default -j at least this much faster than the earlier program
TARGET_EARLIER_SERIAL = 1.0    # -j 1 at least as fast
TARGET_EARLIER_FRAMES = 1.0    # a 1000-frame set at most the earlier program's time
EARLIER_ROUNDS = 9


TARGET_REMAP = 10.0            # -remap nearest at least this much faster than ImageMagick's -dither None -remap
REMAP_ROUNDS = 3
REMAP_SIZE = 8000
# Debian's ImageMagick policy (256 MiB of memory, 1 GiB of disk) makes convert
# fail on an 8000 x 8000 picture ("cache resources exhausted"): a policy of its
# own lets it run in memory, its fastest.
IMAGEMAGICK_POLICY = """<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="disk" value="32GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
"""


def run(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def has_pillow():
    return os.path.exists(PILLOW_PYTHON) and subprocess.run(
        [PILLOW_PYTHON, "-c", "import PIL.Image"], capture_output=True).returncode == 0


def peak_rss_mib(command, cwd, cleanup):
    if not os.path.exists("/usr/bin/time"):
        return None
    cleanup()
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=cwd, capture_output=True, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1]) / 1024
    return None


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Job:
    """One command in its own folder, on its own copy of its input."""

    def __init__(self, work, name, source, input_name, command, outputs):
        self.folder = os.path.join(work, name.replace(" ", "_").replace(">", "").replace("+", ""))
        os.makedirs(self.folder, exist_ok=True)
        self.input = os.path.join(self.folder, input_name)
        shutil.copy(source, self.input)
        self.input_digest = digest(self.input)
        self.command = command
        self.outputs = [os.path.join(self.folder, o) for o in outputs]

    def cleanup(self):
        for path in self.outputs:
            if os.path.exists(path):
                os.remove(path)

    def time(self):
        self.cleanup()
        return run(self.command, self.folder)

    def check_pristine(self):
        if digest(self.input) != self.input_digest:
            raise SystemExit(f"bench: the input of {self.folder} was changed by a run")


def median_times(jobs, rounds):
    samples = {name: [] for name in jobs}
    for _ in range(rounds):
        for name, job in jobs.items():
            samples[name].append(job.time())
    for job in jobs.values():
        job.check_pristine()
    return {name: statistics.median(values) for name, values in samples.items()}


def size_text(path):
    size = os.path.getsize(path)
    return f"{size / 2**20:.1f} MiB" if size >= 2**20 else f"{size / 2**10:.0f} KiB"


def verdict(value, limit, higher_is_better=False):
    met = value >= limit if higher_is_better else value <= limit
    return "met" if met else "MISSED"


PILLOW_PNG_TIMING = """
import statistics, sys, time
import PIL.Image as I
source, rounds = sys.argv[1], int(sys.argv[2])
picture = I.open(source)
picture.load()
saves, loads = [], []
for _ in range(rounds):
    start = time.perf_counter()
    picture.save("pillow.png")
    saves.append(time.perf_counter() - start)
for _ in range(rounds):
    start = time.perf_counter()
    again = I.open("tilecast.png")
    again.load()
    loads.append(time.perf_counter() - start)
print(statistics.median(saves), statistics.median(loads), picture.mode)
"""


def png_comparison(tilecast, work, size, pillow, summary):
    """tilecast writing and reading PNG beside Pillow's save and open+load of the same picture."""
    folder = os.path.join(work, f"png-{size}")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(work, f"natural-{size}.pcx"), os.path.join(folder, "art.pcx"))
    shutil.copy(os.path.join(work, f"natural-{size}.pcx"), os.path.join(folder, "natural.pcx"))
    subprocess.run([tilecast, "art.pcx"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    png_path = os.path.join(folder, "art.png")
    subprocess.run([tilecast, "art.dc6", "-png"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    shutil.copy(png_path, os.path.join(folder, "tilecast.png"))
    at = os.path.join(folder, "runs")
    # Writing is held to its target on PNG_CORES (the image data is deflated on
    # every core the run may use), and shown on one thread (-j 1) and unpinned beside it.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    pinned = ["taskset", "-c", PNG_CORES] if shutil.which("taskset") and cores >= 4 else []
    pinned_name = f"tilecast dc6 -> png, cores {PNG_CORES}" if pinned else "tilecast dc6 -> png"
    jobs = {
        pinned_name: Job(at, "dc6 to png pinned", os.path.join(folder, "art.dc6"), "art.dc6",
                         pinned + [tilecast, "art.dc6", "-png"], ["art.png"]),
        "tilecast dc6 -> png, -j 1": Job(at, "dc6 to png one", os.path.join(folder, "art.dc6"), "art.dc6",
                                         [tilecast, "-j", "1", "art.dc6", "-png"], ["art.png"]),
        "tilecast dc6 -> png": Job(at, "dc6 to png", os.path.join(folder, "art.dc6"), "art.dc6",
                                   [tilecast, "art.dc6", "-png"], ["art.png"]),
        "tilecast png -> dc6": Job(at, "png to dc6", png_path, "tilecast.png", [tilecast, "tilecast.png"],
                                   ["tilecast.dc6"]),
        "tilecast dc6 -> pcx": Job(at, "dc6 to pcx", os.path.join(folder, "art.dc6"), "art.dc6", [tilecast, "art.dc6"],
                                   ["art.pcx"]),
    }
    times = median_times(jobs, ROUNDS[size])
    # tilecast's own PCX of the picture (default palette), which Pillow opens as indexed.
    subprocess.run([tilecast, "art.dc6"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    print(f"\n-- PNG, {size} x {size} natural picture")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}")
    ours = os.path.getsize(os.path.join(folder, "tilecast.png"))
    print(f"{'tilecast png size':34}{ours / 2**20:10.2f} MiB")
    for name, key in (("dc6 -> png", "tilecast dc6 -> png"), ("png -> dc6", "tilecast png -> dc6")):
        job = jobs[key]
        rss = peak_rss_mib(job.command, job.folder, job.cleanup)
        if rss is not None:
            print(f"  peak RSS tilecast {name}: {rss:.1f} MiB (picture {size * size / 2**20:.1f} MiB)")
    if not pillow:
        print(f"{'pillow':34}{'skipped':>10}  (Pillow not installed for {PILLOW_PYTHON})")
        return
    # Pillow opens the benchmark's grey-palette PCX as a grey picture, and
    # tilecast's own PCX (default palette) as an indexed one; both are shown.
    for source in ("natural.pcx", "art.pcx"):
        result = subprocess.run(pinned + [PILLOW_PYTHON, "-c", PILLOW_PNG_TIMING, source, "5"], cwd=folder, check=True,
                                capture_output=True, text=True).stdout.split()
        save, load, mode = float(result[0]), float(result[1]), result[2]
        theirs = os.path.getsize(os.path.join(folder, "pillow.png"))
        print(f"{'pillow save, mode ' + mode + ' (in process)':34}{save:10.4f}   png {theirs / 2**20:.2f} MiB")
        faster, larger = save / times[pinned_name], ours / theirs
        print(f"  writing ({pinned_name}): {faster:.2f} x faster than this save (target {TARGET_PNG_WRITE:.0f}),"
              f" file {larger:.3f} x its size (target at most {TARGET_PNG_SIZE})")
        if mode == "P":  # the targets are held against Pillow's indexed save
            summary.append(f"{size}: dc6 -> png {faster:.2f} x faster than Pillow"
                           f"{', cores ' + PNG_CORES if pinned else ''} (at least {TARGET_PNG_WRITE:.0f}): "
                           f"{verdict(faster, TARGET_PNG_WRITE, higher_is_better=True)}")
            summary.append(f"{size}: png {larger:.3f} x Pillow's size (at most {TARGET_PNG_SIZE}): "
                           f"{verdict(larger, TARGET_PNG_SIZE)}")
    faster = load / times['tilecast png -> dc6']
    print(f"{'pillow open+load of tilecast.png':34}{load:10.4f}")
    print(f"  reading: tilecast {faster:.2f} x faster than Pillow's open+load (target {TARGET_PNG_READ})")
    summary.append(f"{size}: png -> dc6 {faster:.2f} x faster than Pillow's open+load (at least {TARGET_PNG_READ}): "
                   f"{verdict(faster, TARGET_PNG_READ, higher_is_better=True)}")


def batch_comparison(tilecast, work, summary):
    """BATCH_FILES DC6 files of 8 frames to PCX and the PCX files back, one at a
    time (-j 1) and side by side (the default), with the same output."""
    at = os.path.join(work, "batch")
    os.makedirs(at, exist_ok=True)
    frames = os.path.join(at, "frames8.dc6")
    subprocess.run([os.path.join(os.path.dirname(tilecast), "bench", "make_bench_files"), "frames", "8", "64", frames],
                   check=True)
    names = [f"s{i:04}.dc6" for i in range(BATCH_FILES)]
    pictures = [n[:-4] + f"-{k:03}.pcx" for n in names for k in range(8)]
    jobs = {}
    for label, options in (("-j 1", ["-j", "1"]), ("default", [])):
        folder = os.path.join(at, label.replace(" ", ""))
        os.makedirs(folder, exist_ok=True)
        for name in names:
            shutil.copy(frames, os.path.join(folder, name))
        to_pcx = Job(at, "to pcx " + label, frames, "unused.dc6", [tilecast, "-q"] + options + names, pictures)
        to_pcx.folder = folder
        to_pcx.outputs = [os.path.join(folder, p) for p in pictures]
        jobs["dc6 -> pcx " + label] = to_pcx
    times = median_times(jobs, BATCH_ROUNDS)
    outputs = [digest(os.path.join(job.folder, pictures[-1])) for job in jobs.values()]
    back = {}
    for label, options in (("-j 1", ["-j", "1"]), ("default", [])):
        folder = jobs["dc6 -> pcx " + label].folder
        job = Job(at, "back " + label, frames, "unused.dc6", [tilecast, "-q"] + options + pictures,
                  [p[:-4] + ".dc6" for p in pictures])
        job.folder = folder
        job.outputs = [os.path.join(folder, p[:-4] + ".dc6") for p in pictures]
        back["pcx -> dc6 " + label] = job
    times.update(median_times(back, BATCH_ROUNDS))
    print(f"\n-- batch: {BATCH_FILES} DC6 files of 8 frames of 64 x 64 to PCX and back, medians of {BATCH_ROUNDS} "
          f"({os.cpu_count()} processors)")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}")
    same = len(set(outputs)) == 1
    for way in ("dc6 -> pcx", "pcx -> dc6"):
        ratio = times[way + " -j 1"] / times[way + " default"]
        summary.append(f"batch {way}: {ratio:.2f} x faster than -j 1 (at least {TARGET_BATCH}): "
                       f"{verdict(ratio, TARGET_BATCH, True)}" + ("" if same else ", OUTPUT DIFFERS"))


GIBIBYTE = 1 << 30
PCX_PALETTE_TAIL = 769  # the marker byte and 256 colours at a PCX file's end


def manifest_memory(tilecast, work, summary):
    """Peak memory of what a manifest pulls in: a manifest nested 40000 deep
    beside its sheet (refused), and a gibibyte sheet or source DC6 file (sparse
    files) against the same file given as an input."""
    at = os.path.join(work, "manifests")
    os.makedirs(at, exist_ok=True)
    make_files = os.path.join(os.path.dirname(tilecast), "bench", "make_bench_files")
    subprocess.run([make_files, "frames", "8", "64", os.path.join(at, "walk.dc6")], check=True)
    subprocess.run([tilecast, "-q", "walk.dc6", "-sheet"], cwd=at, check=True)

    shutil.copy(os.path.join(at, "walk.pcx"), os.path.join(at, "deep.pcx"))
    with open(os.path.join(at, "deep.json"), "w") as f:
        f.write('{"format":"tilecast-sprite","version":1,"sheet":"deep.pcx","deep":' + "[" * 40000 + "]" * 40000 + "}")

    with open(os.path.join(at, "walk.pcx"), "rb") as f:
        sheet = f.read()
    for name in ("big.pcx", "input.pcx"):
        with open(os.path.join(at, name), "wb") as f:
            f.write(sheet[:-PCX_PALETTE_TAIL])
            f.seek(GIBIBYTE - PCX_PALETTE_TAIL)
            f.write(sheet[-PCX_PALETTE_TAIL:])
    with open(os.path.join(at, "walk.json")) as f:
        manifest = json.load(f)
    manifest["sheet"] = "big.pcx"
    manifest.pop("source")
    with open(os.path.join(at, "sheet.json"), "w") as f:
        json.dump(manifest, f)

    # The source's manifest is written by tilecast, which knows its hash.
    shutil.copy(os.path.join(at, "walk.dc6"), os.path.join(at, "src.dc6"))
    os.truncate(os.path.join(at, "src.dc6"), GIBIBYTE)
    subprocess.run([tilecast, "-q", "src.dc6", "-sheet"], cwd=at, check=True)
    shutil.copy(os.path.join(at, "src.json"), os.path.join(at, "rebuild.json"))

    def outputs(*names):
        def remove():
            for name in names:
                path = os.path.join(at, name)
                if os.path.exists(path):
                    os.remove(path)
        return remove

    runs = {
        "manifest nested 40000 deep beside its sheet": (["deep.pcx"], outputs("deep.dc6")),
        "1 GiB pcx as an input": (["input.pcx"], outputs("input.dc6")),
        "1 GiB pcx as a manifest's sheet": (["sheet.json"], outputs("sheet.dc6")),
        "1 GiB dc6 as an input": (["src.dc6"], outputs(*[f"src-{i:03}.pcx" for i in range(8)])),
        "1 GiB dc6 as a manifest's source": (["rebuild.json"], outputs("rebuild.dc6")),
    }
    print("\n-- what a manifest pulls in: peak RSS")
    rss = {}
    for name, (arguments, cleanup) in runs.items():
        rss[name] = peak_rss_mib([tilecast, "-q"] + arguments, at, cleanup)
        print(f"{name:48}" + ("skipped (/usr/bin/time not installed)" if rss[name] is None
                               else f"{rss[name]:8.1f} MiB"))
    if None in rss.values():
        return
    deep = rss["manifest nested 40000 deep beside its sheet"]
    summary.append(f"manifests: nested 40000 deep {deep:.1f} MiB (at most {TARGET_RSS_MIB:.0f}): "
                   f"{verdict(deep, TARGET_RSS_MIB)}")
    for kind, what in (("pcx", "sheet"), ("dc6", "source")):
        pulled = rss[f"1 GiB {kind} as a manifest's {what}"]
        given = rss[f"1 GiB {kind} as an input"]
        summary.append(f"manifests: 1 GiB {what} {pulled:.1f} MiB, as an input {given:.1f} MiB (at most "
                       f"{given + TARGET_MANIFEST_EXTRA_MIB:.0f}): {verdict(pulled, given + TARGET_MANIFEST_EXTRA_MIB)}")


def aseprite_comparison(tilecast, make_files, work, summary):
    """An indexed .aseprite file of 64 frames of 1024 x 1024 to DC6, and the DC6 file back to .aseprite,
    each against cp of the file it writes."""
    at = os.path.join(work, "aseprite")
    os.makedirs(at, exist_ok=True)
    source = os.path.join(at, "sprite.aseprite")
    subprocess.run([make_files, "aseprite", "64", "1024", source], check=True)
    made = os.path.join(at, "made")
    os.makedirs(made, exist_ok=True)
    shutil.copy(source, os.path.join(made, "walk.aseprite"))
    subprocess.run([tilecast, "-q", "walk.aseprite"], cwd=made, check=True)
    dc6 = os.path.join(made, "walk.dc6")
    back = os.path.join(made, "back")
    os.makedirs(back, exist_ok=True)
    shutil.copy(dc6, os.path.join(back, "walk.dc6"))
    subprocess.run([tilecast, "-q", "walk.dc6", "-aseprite"], cwd=back, check=True)
    written = os.path.join(back, "walk.aseprite")
    jobs = {
        "cp (the dc6 written)": Job(at, "cp dc6", dc6, "walk.dc6", ["cp", "walk.dc6", "copy.dc6"], ["copy.dc6"]),
        "tilecast aseprite -> dc6": Job(at, "to dc6", source, "walk.aseprite", [tilecast, "-q", "walk.aseprite"],
                                        ["walk.dc6"]),
        "cp (the aseprite written)": Job(at, "cp ase", written, "walk.aseprite", ["cp", "walk.aseprite", "copy.ase"],
                                         ["copy.ase"]),
        "tilecast dc6 -> aseprite": Job(at, "to ase", dc6, "walk.dc6", [tilecast, "-q", "walk.dc6", "-aseprite"],
                                        ["walk.aseprite"]),
    }
    times = median_times(jobs, FRAME_ROUNDS)
    print(f"\n-- aseprite: 64 frames of 1024 x 1024 (aseprite {size_text(source)}, dc6 {size_text(dc6)}), "
          f"medians of {FRAME_ROUNDS}")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}")
    for way, key, reference in (("aseprite -> dc6", "tilecast aseprite -> dc6", "cp (the dc6 written)"),
                                ("dc6 -> aseprite", "tilecast dc6 -> aseprite", "cp (the aseprite written)")):
        ratio = times[key] / times[reference]
        job = jobs[key]
        rss = peak_rss_mib(job.command, job.folder, job.cleanup)
        print(f"  {way}: {ratio:.2f} x cp; peak RSS " + ("skipped" if rss is None else f"{rss:.1f} MiB"))
        summary.append(f"aseprite: {way} {ratio:.2f} x cp (at most {TARGET_ASEPRITE}): "
                       f"{verdict(ratio, TARGET_ASEPRITE)}")


def two_processors():
    """The command prefix that keeps a run on two processors, or none where taskset is missing."""
    chosen = sorted(os.sched_getaffinity(0))[:2]
    if not shutil.which("taskset") or len(chosen) < 2:
        return [], "every processor (taskset is missing)"
    return ["taskset", "-c", ",".join(map(str, chosen))], f"processors {chosen[0]} and {chosen[1]}"


def earlier_comparison(tilecast, earlier, work, summary):
    """BATCH_FILES DC6 files of 8 frames to 8 x BATCH_FILES PCX files in one folder,
    and a 1000-frame set, with this program (default -j and -j 1) and an earlier
    one, interleaved, on two processors."""
    at = os.path.join(work, "earlier")
    os.makedirs(at, exist_ok=True)
    frames = os.path.join(at, "frames8.dc6")
    subprocess.run([os.path.join(os.path.dirname(tilecast), "bench", "make_bench_files"), "frames", "8", "64", frames],
                   check=True)
    prefix, where = two_processors()
    names = [f"s{i:04}.dc6" for i in range(BATCH_FILES)]
    pictures = [n[:-4] + f"-{k:03}.pcx" for n in names for k in range(8)]
    jobs = {}
    # One folder for every program: what making a file costs the file system
    # depends on the folder it is made in.
    folder = os.path.join(at, "batch")
    os.makedirs(folder, exist_ok=True)
    for name in names:
        shutil.copy(frames, os.path.join(folder, name))
    for label, command in (("earlier program", [earlier, "-q"]), ("default -j", [tilecast, "-q"]),
                           ("-j 1", [tilecast, "-q", "-j", "1"])):
        job = Job(at, "unused " + label, frames, "unused.dc6", prefix + command + names, [])
        job.folder = folder
        job.outputs = [os.path.join(folder, p) for p in pictures]
        jobs["batch " + label] = job
    set_source = os.path.join(work, "frames.dc6")
    for label, binary in (("earlier program", earlier), ("this program", tilecast)):
        jobs["1000 frames " + label] = Job(at, "set", set_source, "anim.dc6", prefix + [binary, "-q", "anim.dc6"],
                                           ["anim-%03d.pcx" % i for i in range(1000)])
    times = median_times(jobs, EARLIER_ROUNDS)
    # The folder is shared: each program's last picture is read right after a run of its own.
    last = set()
    for name, job in jobs.items():
        if name.startswith("batch"):
            job.time()
            last.add(digest(job.outputs[-1]))
    same = len(last) == 1
    print(f"\n-- against {earlier}: {BATCH_FILES} DC6 files of 8 frames to {8 * BATCH_FILES} PCX files in one folder "
          f"on {where}, and a 1000-frame set; medians of {EARLIER_ROUNDS}")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}")
    parallel = times["batch earlier program"] / times["batch default -j"]
    serial = times["batch earlier program"] / times["batch -j 1"]
    frames_ratio = times["1000 frames this program"] / times["1000 frames earlier program"]
    differs = "" if same else ", OUTPUT DIFFERS"
    summary.append(f"batch on two processors, default -j: {parallel:.2f} x faster than the earlier program "
                   f"(at least {TARGET_EARLIER_BATCH}): {verdict(parallel, TARGET_EARLIER_BATCH, True)}{differs}")
    summary.append(f"batch on two processors, -j 1: {serial:.2f} x faster than the earlier program "
                   f"(at least {TARGET_EARLIER_SERIAL}): {verdict(serial, TARGET_EARLIER_SERIAL, True)}{differs}")
    summary.append(f"1000 frames: {frames_ratio:.2f} x the earlier program's time (at most {TARGET_EARLIER_FRAMES}): "
                   f"{verdict(frames_ratio, TARGET_EARLIER_FRAMES)}")


def oklab_error(make_files, folder, original, result):
    """The mean and largest OKLab distance of RESULT's colours from ORIGINAL's, over its opaque pixels."""
    out = subprocess.run([make_files, "oklab-error", original, result], cwd=folder, check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), float(out[1])


def remap_comparison(tilecast, make_files, work, summary):
    """-remap nearest and dither on full-colour art with the built-in palette,
    beside ImageMagick's -remap of the same picture and palette: time and the
    mean OKLab error of what each makes."""
    folder = os.path.join(work, "remap")
    os.makedirs(folder, exist_ok=True)
    art, palette = os.path.join(folder, "art.png"), os.path.join(folder, "palette.png")
    size = str(REMAP_SIZE)
    subprocess.run([make_files, "rgba", size, size, art, palette], check=True)
    policy = os.path.join(folder, "policy")
    os.makedirs(policy, exist_ok=True)
    with open(os.path.join(policy, "policy.xml"), "w") as f:
        f.write(IMAGEMAGICK_POLICY)
    at = os.path.join(folder, "runs")
    options = ["-pal", "palette.png", "-transcol", "0", "-q"]
    jobs = {
        "tilecast -remap nearest": Job(at, "nearest", art, "art.png",
                                       [tilecast, "art.png", "-remap", "nearest"] + options, ["art.dc6"]),
        "tilecast -remap dither": Job(at, "dither", art, "art.png",
                                      [tilecast, "art.png", "-remap", "dither"] + options, ["art.dc6"]),
    }
    convert = shutil.which("convert")
    if convert:
        for name, dither in (("imagemagick -dither None", "None"), ("imagemagick -dither FloydSteinberg",
                                                                    "FloydSteinberg")):
            jobs[name] = Job(at, "im " + dither, art, "art.png",
                             ["env", "MAGICK_CONFIGURE_PATH=" + policy, convert, "art.png", "-dither", dither,
                              "-remap", "palette.png", "im.png"], ["im.png"])
    for job in jobs.values():
        shutil.copy(palette, os.path.join(job.folder, "palette.png"))
    times = median_times(jobs, REMAP_ROUNDS)
    errors = {}
    for name, job in jobs.items():
        job.time()  # the outputs of the last run, measured below
        if name.startswith("tilecast"):
            # The DC6 file back to a PNG of the palette's colours.
            os.replace(os.path.join(job.folder, "art.dc6"), os.path.join(job.folder, "result.dc6"))
            subprocess.run([tilecast, "result.dc6", "-pal", "palette.png", "-transcol", "0", "-png", "-q"],
                           cwd=job.folder, check=True, stdout=subprocess.DEVNULL)
            result = os.path.join(job.folder, "result.png")
        else:
            result = os.path.join(job.folder, "im.png")
        errors[name] = oklab_error(make_files, job.folder, art, result)
    print(f"\n-- -remap, {size} x {size} full-colour RGBA art, built-in palette, medians of {REMAP_ROUNDS}")
    print(f"{'':38}{'median s':>10}{'mean OKLab':>12}{'largest':>10}")
    for name, seconds in times.items():
        mean, largest = errors[name]
        print(f"{name:38}{seconds:10.4f}{mean:12.5f}{largest:10.4f}")
    rss = peak_rss_mib(jobs["tilecast -remap nearest"].command, jobs["tilecast -remap nearest"].folder,
                       jobs["tilecast -remap nearest"].cleanup)
    if rss is not None:
        print(f"  peak RSS tilecast -remap nearest: {rss:.1f} MiB (the RGBA picture {REMAP_SIZE ** 2 * 4 / 2**20:.0f} MiB)")
    if not convert:
        print(f"{'imagemagick':38}{'skipped':>10}  (convert not installed)")
        return
    faster = times["imagemagick -dither None"] / times["tilecast -remap nearest"]
    ours, theirs = errors["tilecast -remap nearest"][0], errors["imagemagick -dither None"][0]
    summary.append(f"remap {size}: nearest {faster:.1f} x faster than ImageMagick's -dither None -remap (at least "
                   f"{TARGET_REMAP:.0f}): {verdict(faster, TARGET_REMAP, higher_is_better=True)}")
    summary.append(f"remap {size}: mean OKLab error {ours:.5f}, ImageMagick's {theirs:.5f} (no larger): "
                   f"{verdict(ours, theirs)}")


def main():
    tilecast, make_files, work = sys.argv[1:4]
    earlier = os.environ.get("TILECAST_EARLIER", "")
    dynamic = sys.argv[5] if len(sys.argv) == 6 and sys.argv[4] == "--dynamic" else None
    pillow = has_pillow()
    pcxtoppm = shutil.which("pcxtoppm")
    summary = []
    for size in (256, 4000, 8000):
        source = os.path.join(work, f"natural-{size}.pcx")
        made = os.path.join(work, f"made-{size}")
        os.makedirs(made, exist_ok=True)
        shutil.copy(source, os.path.join(made, "art.pcx"))
        subprocess.run([tilecast, "art.pcx"], cwd=made, check=True, stdout=subprocess.DEVNULL)
        dc6_source = os.path.join(made, "art.dc6")
        written = os.path.join(made, "written")
        os.makedirs(written, exist_ok=True)
        shutil.copy(dc6_source, os.path.join(written, "art.dc6"))
        subprocess.run([tilecast, "art.dc6"], cwd=written, check=True, stdout=subprocess.DEVNULL)
        pcx_output = os.path.join(written, "art.pcx")

        at = os.path.join(work, f"run-{size}")
        jobs = {
            "cp (pcx input)": Job(at, "cp pcx", source, "art.pcx", ["cp", "art.pcx", "copy.pcx"], ["copy.pcx"]),
            "tilecast pcx -> dc6": Job(at, "pcx to dc6", source, "art.pcx", [tilecast, "art.pcx"], ["art.dc6"]),
            "cp (dc6 input)": Job(at, "cp dc6", dc6_source, "art.dc6", ["cp", "art.dc6", "copy.dc6"], ["copy.dc6"]),
            "tilecast dc6 -> pcx": Job(at, "dc6 to pcx", dc6_source, "art.dc6", [tilecast, "art.dc6"], ["art.pcx"]),
            "cp (pcx output)": Job(at, "cp pcx output", pcx_output, "out.pcx", ["cp", "out.pcx", "copy.pcx"],
                                   ["copy.pcx"]),
        }
        if dynamic:
            jobs["dynamic pcx -> dc6"] = Job(at, "dynamic pcx to dc6", source, "art.pcx", [dynamic, "art.pcx"],
                                             ["art.dc6"])
            jobs["dynamic dc6 -> pcx"] = Job(at, "dynamic dc6 to pcx", dc6_source, "art.dc6", [dynamic, "art.dc6"],
                                             ["art.pcx"])
        skipped = []
        if pillow:
            jobs["python start (subtracted)"] = Job(at, "python", source, "art.pcx",
                                                    [PILLOW_PYTHON, "-c", "import PIL.Image, PIL.PcxImagePlugin"], [])
            jobs["pillow open+load+save"] = Job(at, "pillow", source, "art.pcx", [
                PILLOW_PYTHON, "-c", "import PIL.Image as I; im = I.open('art.pcx'); im.load(); im.save('pil.pcx')"],
                ["pil.pcx"])
        else:
            skipped.append(("pillow open+load+save", f"Pillow not installed for {PILLOW_PYTHON}"))
        if pcxtoppm:
            jobs["netpbm pcxtoppm"] = Job(at, "pcxtoppm", source, "art.pcx", ["sh", "-c", "pcxtoppm art.pcx > art.ppm"],
                                          ["art.ppm"])
        else:
            skipped.append(("netpbm pcxtoppm", "not installed"))
        times = median_times(jobs, ROUNDS[size])
        if pillow:
            times["pillow open+load+save"] -= times.pop("python start (subtracted)")

        print(f"\n-- {size} x {size} natural picture (pcx {size_text(source)}, dc6 {size_text(dc6_source)}), "
              f"medians of {ROUNDS[size]}")
        print(f"{'':34}{'median s':>10}{'x cp of its input':>19}")
        baseline = {"tilecast dc6 -> pcx": "cp (dc6 input)", "cp (dc6 input)": "cp (dc6 input)",
                    "dynamic dc6 -> pcx": "cp (dc6 input)", "cp (pcx output)": "cp (pcx output)"}
        for name, seconds in times.items():
            print(f"{name:34}{seconds:10.4f}{seconds / times[baseline.get(name, 'cp (pcx input)')]:19.2f}")
        for name, why in skipped:
            print(f"{name:34}{'skipped':>10}  ({why})")
        to_dc6 = times["tilecast pcx -> dc6"] / times["cp (pcx input)"]
        to_pcx = times["tilecast dc6 -> pcx"] / times["cp (dc6 input)"]
        to_pcx_output = times["tilecast dc6 -> pcx"] / times["cp (pcx output)"]
        print(f"  dc6 -> pcx: {to_pcx_output:.2f} x cp of its output ({size_text(pcx_output)})")
        if dynamic:
            for way, cp in (("pcx -> dc6", "cp (pcx input)"), ("dc6 -> pcx", "cp (dc6 input)")):
                static_ratio = times["tilecast " + way] / times[cp]
                dynamic_ratio = times["dynamic " + way] / times[cp]
                summary.append(f"{size}: {way} static {static_ratio:.2f} / dynamic {dynamic_ratio:.2f} x cp of the input"
                               f" (static {times['dynamic ' + way] / times['tilecast ' + way]:.2f} x as fast)")
        for name, key in (("pcx -> dc6", "tilecast pcx -> dc6"), ("dc6 -> pcx", "tilecast dc6 -> pcx")):
            job = jobs[key]
            rss = peak_rss_mib(job.command, job.folder, job.cleanup)
            print(f"  peak RSS tilecast {name}: " + ("skipped (/usr/bin/time not installed)" if rss is None
                                                     else f"{rss:.1f} MiB"))
            if size == 8000 and rss is not None:
                summary.append(f"8000: peak RSS {name} {rss:.1f} MiB (at most {TARGET_RSS_MIB:.0f}): "
                               f"{verdict(rss, TARGET_RSS_MIB)}")
        if size == 8000:
            summary.append(f"8000: pcx -> dc6 {to_dc6:.2f} x cp (at most {TARGET_LARGE_PCX_TO_DC6}): "
                           f"{verdict(to_dc6, TARGET_LARGE_PCX_TO_DC6)}")
            summary.append(f"8000: dc6 -> pcx {to_pcx_output:.2f} x cp of its output (at most {TARGET_LARGE_DC6_TO_PCX}): "
                           f"{verdict(to_pcx_output, TARGET_LARGE_DC6_TO_PCX)}")
            if pillow:
                for key, target in (("tilecast pcx -> dc6", TARGET_PILLOW_PCX_TO_DC6),
                                    ("tilecast dc6 -> pcx", TARGET_PILLOW)) + (
                        (("dynamic pcx -> dc6", TARGET_PILLOW_PCX_TO_DC6), ("dynamic dc6 -> pcx", TARGET_PILLOW))
                        if dynamic else ()):
                    ratio = times["pillow open+load+save"] / times[key]
                    summary.append(f"8000: Pillow / {key} {ratio:.1f} (at least {target:.0f}): "
                                   f"{verdict(ratio, target, higher_is_better=True)}")
        if size == 256:
            summary.append(f"256: pcx -> dc6 {to_dc6:.2f} x cp (at most {TARGET_SMALL}): {verdict(to_dc6, TARGET_SMALL)}")
            summary.append(f"256: dc6 -> pcx {to_pcx:.2f} x cp (at most {TARGET_SMALL}): {verdict(to_pcx, TARGET_SMALL)}")

    png_comparison(tilecast, work, 8000, pillow, summary)

    frames_source = os.path.join(work, "frames.dc6")
    made = os.path.join(work, "made-frames")
    os.makedirs(made, exist_ok=True)
    shutil.copy(frames_source, os.path.join(made, "anim.dc6"))
    subprocess.run([tilecast, "anim.dc6"], cwd=made, check=True, stdout=subprocess.DEVNULL)
    frame_size = os.path.getsize(os.path.join(made, "anim-000.pcx"))
    at = os.path.join(work, "run-frames")
    jobs = {
        "create+write 1000 files safely": Job(at, "files", frames_source, "unused.dc6",
                                              [make_files, "files", "1000", str(frame_size), "."],
                                              ["file-%d" % i for i in range(1000)]),
        "tilecast 1000 frames -> pcx": Job(at, "frames", frames_source, "anim.dc6", [tilecast, "anim.dc6"],
                                           ["anim-%03d.pcx" % i for i in range(1000)]),
    }
    times = median_times(jobs, FRAME_ROUNDS)
    print(f"\n-- frame set: 1000 frames of 64 x 64 ({frame_size} bytes each as PCX), medians of {FRAME_ROUNDS}")
    reference = times["create+write 1000 files safely"]
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}{seconds / reference:9.2f} x create+write")
    ratio = times["tilecast 1000 frames -> pcx"] / reference
    summary.append(f"frames: {ratio:.2f} x create+write (at most {TARGET_FRAMES}): {verdict(ratio, TARGET_FRAMES)}")

    batch_comparison(tilecast, work, summary)
    manifest_memory(tilecast, work, summary)
    aseprite_comparison(tilecast, make_files, work, summary)


    if earlier:
        earlier_comparison(tilecast, os.path.abspath(earlier), work, summary)

    remap_comparison(tilecast, make_files, work, summary)

    print("\n-- targets")
    for line in summary:
        print("  " + line)


if __name__ == "__main__":
    main()
