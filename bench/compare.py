#!/usr/bin/env python3
"""Times whole conversions against cp and the installed PCX and PNG peers: runs are
interleaved and repeated, and the median of each is reported, as a ratio to
cp of the same input and to tilecast. Peak memory of tilecast runs comes from
/usr/bin/time -v."""
import os
import shutil
import statistics
import subprocess
import sys
import time

ROUNDS = 9
PILLOW_PYTHON = "/usr/bin/python3"  # Debian's python3-pil is installed for this interpreter


def run(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def has_pillow():
    return os.path.exists(PILLOW_PYTHON) and subprocess.run(
        [PILLOW_PYTHON, "-c", "import PIL.Image"], capture_output=True).returncode == 0


def peak_rss_mib(command, cwd):
    if not os.path.exists("/usr/bin/time"):
        return None
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=cwd, capture_output=True, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1]) / 1024
    return None


def removing(*paths):
    """A setup step that deletes earlier outputs, so that every run creates its files anew."""
    def remove():
        for path in paths:
            if os.path.exists(path):
                os.remove(path)
    return remove


def median_times(jobs):
    """jobs: name -> (command, cwd, setup). Interleaved rounds; returns name -> median seconds."""
    samples = {name: [] for name in jobs}
    for _ in range(ROUNDS):
        for name, (command, cwd, setup) in jobs.items():
            if setup:
                setup()
            samples[name].append(run(command, cwd))
    return {name: statistics.median(values) for name, values in samples.items()}


def report(title, times, baseline, tilecast_name, skipped):
    print(f"\n-- {title}")
    print(f"{'':34}{'median s':>10}{'x cp':>9}{'x tilecast':>12}")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}{seconds / times[baseline]:9.2f}{seconds / times[tilecast_name]:12.2f}")
    for name, why in skipped:
        print(f"{name:34}{'skipped':>10}  ({why})")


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


def png_comparison(tilecast, work, size, pillow):
    """tilecast writing and reading PNG beside Pillow's save and open+load of the same picture."""
    folder = os.path.join(work, f"png-{size}")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(work, f"natural-{size}.pcx"), os.path.join(folder, "art.pcx"))
    shutil.copy(os.path.join(work, f"natural-{size}.pcx"), os.path.join(folder, "natural.pcx"))
    subprocess.run([tilecast, "art.pcx"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    png_path = os.path.join(folder, "art.png")
    jobs = {
        "tilecast dc6 -> png": ([tilecast, "art.dc6", "-png"], folder, removing(png_path)),
        "tilecast png -> dc6": ([tilecast, "tilecast.png"], folder, removing(os.path.join(folder, "tilecast.dc6"))),
        "tilecast dc6 -> pcx": ([tilecast, "art.dc6"], folder, removing(os.path.join(folder, "art.pcx"))),
    }
    subprocess.run([tilecast, "art.dc6", "-png"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    shutil.copy(png_path, os.path.join(folder, "tilecast.png"))
    times = median_times(jobs)
    print(f"\n-- PNG, {size} x {size} natural picture")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}")
    ours = os.path.getsize(os.path.join(folder, "tilecast.png"))
    print(f"{'tilecast png size':34}{ours / 2**20:10.2f} MiB")
    for name, args in (("dc6 -> png", ["art.dc6", "-png"]), ("png -> dc6", ["tilecast.png"])):
        rss = peak_rss_mib([tilecast] + args, folder)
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
        print(f"  writing: tilecast {save / times['tilecast dc6 -> png']:.2f} x faster than this save (target 3),"
              f" file {ours / theirs:.3f} x its size (target at most 1.15)")
    print(f"{'pillow open+load of tilecast.png':34}{load:10.4f}")
    print(f"  reading: tilecast {load / times['tilecast png -> dc6']:.2f} x faster than Pillow's open+load"
          " (target 2)")


def main():
    tilecast, make_files, work = sys.argv[1:4]
    pillow = has_pillow()
    pcxtoppm = shutil.which("pcxtoppm")
    for size in (4000, 8000):
        source = os.path.join(work, f"natural-{size}.pcx")
        to_dc6 = os.path.join(work, f"to-dc6-{size}")
        to_pcx = os.path.join(work, f"to-pcx-{size}")
        for folder in (to_dc6, to_pcx):
            os.makedirs(folder, exist_ok=True)
        shutil.copy(source, os.path.join(to_dc6, "art.pcx"))
        subprocess.run([tilecast, "art.pcx"], cwd=to_dc6, check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(to_dc6, "art.dc6"), os.path.join(to_pcx, "art.dc6"))

        jobs = {
            "cp (pcx input)": (["cp", "art.pcx", "copy.pcx"], to_dc6, removing(os.path.join(to_dc6, "copy.pcx"))),
            "cp (dc6 input)": (["cp", "art.dc6", "copy.dc6"], to_pcx, removing(os.path.join(to_pcx, "copy.dc6"))),
            "tilecast pcx -> dc6": ([tilecast, "art.pcx"], to_dc6, removing(os.path.join(to_dc6, "art.dc6"))),
            "tilecast dc6 -> pcx": ([tilecast, "art.dc6"], to_pcx, removing(os.path.join(to_pcx, "art.pcx"))),
        }
        skipped = []
        if pillow:
            jobs["python start (subtracted)"] = ([PILLOW_PYTHON, "-c", "import PIL.Image, PIL.PcxImagePlugin"], to_dc6, None)
            jobs["pillow open+load+save"] = ([PILLOW_PYTHON, "-c",
                                              "import PIL.Image as I; im = I.open('art.pcx'); im.load(); im.save('pil.pcx')"],
                                             to_dc6, removing(os.path.join(to_dc6, "pil.pcx")))
        else:
            skipped.append(("pillow open+load+save", f"Pillow not installed for {PILLOW_PYTHON}"))
        if pcxtoppm:
            jobs["netpbm pcxtoppm"] = (["sh", "-c", "pcxtoppm art.pcx > art.ppm"], to_dc6,
                                       removing(os.path.join(to_dc6, "art.ppm")))
        else:
            skipped.append(("netpbm pcxtoppm", "not installed"))
        times = median_times(jobs)
        if pillow:
            times["pillow open+load+save"] -= times.pop("python start (subtracted)")
        size_mib = os.path.getsize(source) / 2**20
        dc6_mib = os.path.getsize(os.path.join(to_pcx, "art.dc6")) / 2**20
        report(f"{size} x {size} natural picture (pcx {size_mib:.1f} MiB, dc6 {dc6_mib:.1f} MiB)",
               times, "cp (pcx input)", "tilecast pcx -> dc6", skipped)
        print(f"  tilecast dc6 -> pcx: {times['tilecast dc6 -> pcx'] / times['cp (dc6 input)']:.2f} x cp of its input")
        picture_mib = size * size / 2**20
        for name, folder, args, input_mib in (("pcx -> dc6", to_dc6, ["art.pcx"], size_mib),
                                              ("dc6 -> pcx", to_pcx, ["art.dc6"], dc6_mib)):
            rss = peak_rss_mib([tilecast] + args, folder)
            if rss is None:
                print(f"  peak RSS tilecast {name}: skipped (/usr/bin/time not installed)")
            else:
                print(f"  peak RSS tilecast {name}: {rss:.1f} MiB (input {input_mib:.1f} + picture {picture_mib:.1f}"
                      f" + 16 = {input_mib + picture_mib + 16:.1f} MiB allowed)")

    png_comparison(tilecast, work, 8000, pillow)

    frames = os.path.join(work, "frames")
    files = os.path.join(work, "files")
    os.makedirs(frames, exist_ok=True)
    os.makedirs(files, exist_ok=True)
    shutil.copy(os.path.join(work, "frames.dc6"), os.path.join(frames, "anim.dc6"))
    subprocess.run([tilecast, "anim.dc6"], cwd=frames, check=True, stdout=subprocess.DEVNULL)
    frame_size = os.path.getsize(os.path.join(frames, "anim-000.pcx"))
    frame_names = [os.path.join(frames, "anim-%03d.pcx" % i) for i in range(1000)]
    file_names = [os.path.join(files, "file-%d" % i) for i in range(1000)]
    times = median_times({
        "create+write 1000 files": ([make_files, "files", "1000", str(frame_size), files], files,
                                    removing(*file_names)),
        "tilecast 1000 frames -> pcx": ([tilecast, "anim.dc6"], frames, removing(*frame_names)),
    })
    print(f"\n-- frame set: 1000 frames of 64 x 64 ({frame_size} bytes each as PCX)")
    for name, seconds in times.items():
        print(f"{name:34}{seconds:10.4f}{seconds / times['create+write 1000 files']:9.2f} x create+write")


if __name__ == "__main__":
    main()
