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
TARGET_RSS_MIB = 24.0
TARGET_FRAMES = 1.2            # x creating and writing the same files the safe way
TARGET_PNG_WRITE = 5.0         # x faster than Pillow's indexed save, 8000 x 8000
TARGET_PNG_SIZE = 1.05         # x Pillow's file
TARGET_PNG_READ = 1.5          # x faster than Pillow's open+load, DC6 write included
TARGET_BATCH = 3.0             # one run over every input x faster than one input at a time (-j 1)
BATCH_FILES = 2000
BATCH_ROUNDS = 5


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
    jobs = {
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
        result = subprocess.run([PILLOW_PYTHON, "-c", PILLOW_PNG_TIMING, source, "5"], cwd=folder, check=True,
                                capture_output=True, text=True).stdout.split()
        save, load, mode = float(result[0]), float(result[1]), result[2]
        theirs = os.path.getsize(os.path.join(folder, "pillow.png"))
        print(f"{'pillow save, mode ' + mode + ' (in process)':34}{save:10.4f}   png {theirs / 2**20:.2f} MiB")
        faster, larger = save / times['tilecast dc6 -> png'], ours / theirs
        print(f"  writing: tilecast {faster:.2f} x faster than this save (target {TARGET_PNG_WRITE:.0f}),"
              f" file {larger:.3f} x its size (target at most {TARGET_PNG_SIZE})")
        if mode == "P":  # the targets are held against Pillow's indexed save
            summary.append(f"{size}: dc6 -> png {faster:.2f} x faster than Pillow (at least {TARGET_PNG_WRITE:.0f}): "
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


def main():
    tilecast, make_files, work = sys.argv[1:4]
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
                for key in ("tilecast pcx -> dc6", "tilecast dc6 -> pcx") + (
                        ("dynamic pcx -> dc6", "dynamic dc6 -> pcx") if dynamic else ()):
                    ratio = times["pillow open+load+save"] / times[key]
                    summary.append(f"8000: Pillow / {key} {ratio:.1f} (at least {TARGET_PILLOW:.0f}): "
                                   f"{verdict(ratio, TARGET_PILLOW, higher_is_better=True)}")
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

    print("\n-- targets")
    for line in summary:
        print("  " + line)


if __name__ == "__main__":
    main()
