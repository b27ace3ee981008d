#!/usr/bin/python3
"""Drives the image tools tilecast works with (Pillow, ImageMagick, netpbm,
GIMP) for the interop tests: each peer writes an 8-bit paletted PCX file of
given colour indices, or a 24-bit one, and reads a PCX file back as RGB (and
as indices, where it exposes them); Pillow, ImageMagick and GIMP do the same
with indexed PNG files, read back as RGBA.

  peers.py available PEER
  peers.py write PEER WIDTH HEIGHT INDICES PALETTE OUT.pcx   (PALETTE: 768 bytes, RGB)
  peers.py write24 PEER WIDTH HEIGHT RGB OUT.pcx
  peers.py read PEER IN.pcx OUT.rgb [OUT.idx]                 (prints "WIDTH HEIGHT")
  peers.py resave PEER IN.pcx OUT.pcx                          (opens and saves as the peer's user would; pillow, gimp)
  peers.py resave_png PEER IN.png OUT.png                      (the same for an indexed PNG with transparency)
  peers.py kinds PEER FOLDER      (writes KIND.pcx, KIND.rgb, KIND.size and, from
                                  Pillow, KIND.idx; prints the kinds)
  peers.py write_png PEER WIDTH HEIGHT INDICES PALETTE OUT.png
  peers.py read_png PEER IN.png OUT.rgba [OUT.idx]            (prints "WIDTH HEIGHT")
  peers.py read_gif PEER IN.gif OUT.rgba                        (every frame as shown, one after another;
                                  transparent pixels as 0,0,0,0; prints "WIDTH HEIGHT FRAMES")
  peers.py edit imagemagick IN.pcx OUT.pcx X Y RRGGBB          (one pixel painted, as a user would)
  peers.py draw imagemagick IN OUT KEEP X Y X2 Y2 RRGGBB        (a line drawn; KEEP "palette" saves with
                                  -type Palette, "as-is" as ImageMagick chooses: a 32-bit PCX)
  peers.py paint_rgba pillow|gimp IN.png OUT.png X Y RRGGBB     (the picture saved as RGBA, its transparent
                                  entries as alpha 0, one pixel painted opaque)
  peers.py repalette gimp IN.pcx OUT.pcx X Y RRGGBB            (one pixel painted in RGB, made indexed again
                                  with a palette of GIMP's own order)
  peers.py write_palette pillow|gimp COLOURS OUT             (COLOURS: red, green, blue bytes; Pillow writes
                                  an indexed PNG of them, GIMP a palette exported as text, #RRGGBB lines)
  peers.py draw_line pillow|gimp IN.png OUT.png X Y X2 Y2 RRGGBB  (a one-pixel line drawn opaque: Pillow in RGBA,
                                  GIMP on the indexed picture, across or down only; saved as each saves it)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def run(args, stdout=None):
    subprocess.run(args, check=True, stdout=stdout, stderr=subprocess.DEVNULL)


def ppm(width, height, rgb):
    return b"P6\n%d %d\n255\n" % (width, height) + rgb


def parse_ppm(data):
    """A binary PPM (P6, maxval 255) as (width, height, rgb)."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        fail("unexpected PPM from the peer")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


def to_rgb(indices, palette):
    return b"".join(palette[3 * i:3 * i + 3] for i in indices)


def available(peer):
    if peer == "pillow":
        try:
            import PIL.Image  # noqa: F401
        except ImportError:
            return "Pillow is not installed for %s" % sys.executable
        return None
    if peer == "imagemagick":
        if not shutil.which("convert"):
            return "ImageMagick's convert is not installed"
        version = subprocess.run(["convert", "-version"], capture_output=True, text=True).stdout
        return None if "ImageMagick" in version else "convert is not ImageMagick"
    if peer == "netpbm":
        missing = [tool for tool in ("ppmtopcx", "pcxtoppm") if not shutil.which(tool)]
        return "netpbm is not installed (%s missing)" % ", ".join(missing) if missing else None
    if peer == "gimp":
        return None if shutil.which("gimp-console") else "GIMP (gimp-console) is not installed"
    return "unknown peer " + peer


def resave(peer, source, out):
    """Opens the picture and saves it again as PCX, as a user of the peer would."""
    if peer == "pillow":
        import PIL.Image
        image = PIL.Image.open(source)
        image.load()
        image.save(out)
        return
    if peer != "gimp":
        fail("resave: unknown peer " + peer)
    gimp('(let* ((image (car (file-pcx-load RUN-NONINTERACTIVE "%s" "%s")))'
         ' (drawable (car (gimp-image-get-active-drawable image))))'
         ' (file-pcx-save RUN-NONINTERACTIVE image drawable "%s" "%s"))'
         % (source, source, out, out))


def save_indexed_with_pillow(width, height, indices, palette, out):
    import PIL.Image
    image = PIL.Image.frombytes("P", (width, height), indices)
    image.putpalette(palette)
    image.save(out)


def resave_png(peer, source, out):
    """Opens an indexed PNG with transparency and saves it again as PNG, as a user of the peer would."""
    if peer == "pillow":
        image = open_with_pillow(source, ("P",))
        if "transparency" not in image.info:
            fail("Pillow opened the sheet as mode %s with info %s" % (image.mode, sorted(image.info)))
        image.save(out)
        return
    if peer != "gimp":
        fail("resave_png: unknown peer " + peer)
    source, out = os.path.abspath(source), os.path.abspath(out)
    # GIMP opens it as an indexed picture with an alpha channel and exports it as such (no interlacing, level 9).
    gimp('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
         ' (drawable (car (gimp-image-get-active-drawable image))))'
         ' (file-png-save2 RUN-NONINTERACTIVE image drawable "%s" "%s" 0 9 0 0 0 0 0 0 0))'
         % (source, source, out, out))


def write(peer, width, height, indices, palette, out):
    if peer == "pillow":
        save_indexed_with_pillow(width, height, indices, palette, out)
        return
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "picture.ppm")
        with open(picture, "wb") as f:
            f.write(ppm(width, height, to_rgb(indices, palette)))
        if peer == "imagemagick":
            run(["convert", picture, "-type", "Palette", out])
        else:
            # With the palette given, netpbm keeps its index order.
            colours = os.path.join(scratch, "palette.ppm")
            with open(colours, "wb") as f:
                f.write(ppm(256, 1, palette))
            with open(out, "wb") as f:
                run(["ppmtopcx", "-8bit", "-palette=" + colours, picture], stdout=f)


def write24(peer, width, height, rgb, out):
    if peer == "pillow":
        import PIL.Image
        PIL.Image.frombytes("RGB", (width, height), rgb).save(out)
        return
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "picture.ppm")
        with open(picture, "wb") as f:
            f.write(ppm(width, height, rgb))
        if peer == "imagemagick":
            run(["convert", picture, "-type", "TrueColor", out])
        else:
            with open(out, "wb") as f:
                run(["ppmtopcx", "-24bit", picture], stdout=f)


def open_with_pillow(source, modes):
    import PIL.Image
    image = PIL.Image.open(source)
    image.load()
    if image.mode not in modes:
        fail("Pillow read mode " + image.mode)
    return image


def read_with_imagemagick(source, form):
    """The picture's size and its pixels, 8 bits a sample, in ImageMagick's raw form (rgb or rgba)."""
    size = subprocess.run(["identify", "-format", "%w %h", source], capture_output=True, text=True,
                          check=True).stdout.split()
    pixels = subprocess.run(["convert", source, "-depth", "8", form + ":-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), pixels


def read(peer, source, rgb_out, index_out):
    if peer == "pillow":
        image = open_with_pillow(source, ("P", "1", "RGB"))
        width, height = image.size
        rgb = image.convert("RGB").tobytes()
        if index_out and image.mode != "RGB":
            # A one-bit picture's pixels are 0 and 255 in mode L: indices 0 and 1.
            indices = image.tobytes() if image.mode == "P" else bytes(v // 255 for v in image.convert("L").tobytes())
            with open(index_out, "wb") as f:
                f.write(indices)
    elif peer == "imagemagick":
        width, height, rgb = read_with_imagemagick(source, "rgb")
    else:
        width, height, rgb = parse_ppm(subprocess.run(["pcxtoppm", source], capture_output=True,
                                                       check=True).stdout)
    with open(rgb_out, "wb") as f:
        f.write(rgb)
    print(width, height)
    return width, height


def picture(width, height, colours):
    """An RGB picture of `colours` distinct colours in an uneven pattern."""
    table = [((i * 67 + 10) % 256, (i * 151 + 20) % 256, (i * 29 + 200) % 256) for i in range(colours)]
    rgb = bytearray()
    for y in range(height):
        for x in range(width):
            rgb += bytes(table[(x * 3 + y * 5 + (x * y) % 7) % colours])
    return bytes(rgb)


# What each peer writes: kind -> (width, height, colours, how).
KINDS = {
    "pillow": {
        "1bit": (37, 9, 2, None),
    },
    "netpbm": {
        "1bit": (37, 9, 2, []),
        "1bit-2planes": (37, 9, 4, []),
        "1bit-3planes": (21, 6, 8, ["-planes=3"]),
        "1bit-4planes": (37, 9, 10, []),
        "2bit": (37, 9, 4, ["-packed"]),
        "4bit": (37, 9, 10, ["-packed"]),
        "8bit-origin": (301, 7, 40, ["-8bit", "-xpos", "10", "-ypos", "5"]),
        "24bit-origin": (13, 5, 40, ["-24bit", "-xpos", "3", "-ypos", "2"]),
    },
    "imagemagick": {
        "8bit-uncompressed": (301, 7, 40, ["-type", "Palette", "-compress", "None"]),
        "24bit-uncompressed": (13, 5, 40, ["-type", "TrueColor", "-compress", "None"]),
    },
    "gimp": {
        "1bit": (37, 9, 2, None),
        "4bit": (37, 9, 10, None),
    },
}

GIMP_WRITE = """(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "{src}" "{src}")))
  (drawable (car (gimp-image-get-active-drawable image))))
  (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE {colours} FALSE FALSE "")
  (file-pcx-save RUN-NONINTERACTIVE image drawable "{out}" "{out}"))"""
GIMP_READ = """(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "{src}" "{src}"))))
  (gimp-image-convert-rgb image)
  (file-ppm-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image)) "{out}" "{out}" 1))"""


def kinds(peer, folder):
    table = KINDS[peer]
    gimp_batch = []
    for kind, (width, height, colours, how) in table.items():
        rgb = picture(width, height, colours)
        source = os.path.join(folder, kind + ".ppm")
        out = os.path.join(folder, kind + ".pcx")
        with open(source, "wb") as f:
            f.write(ppm(width, height, rgb))
        if peer == "pillow":
            import PIL.Image
            PIL.Image.frombytes("RGB", (width, height), rgb).convert("1", dither=PIL.Image.NONE).save(out)
        elif peer == "netpbm":
            with open(out, "wb") as f:
                run(["ppmtopcx"] + how + [source], stdout=f)
        elif peer == "imagemagick":
            run(["convert", source] + how + [out])
        else:
            gimp_batch.append(GIMP_WRITE.format(src=source, out=out, colours=colours))
            gimp_batch.append(GIMP_READ.format(src=out, out=os.path.join(folder, kind + ".read.ppm")))
    if gimp_batch:
        args = ["gimp-console", "-i", "-d", "-f"]
        for command in gimp_batch:
            args += ["-b", command]
        run(args + ["-b", "(gimp-quit 0)"], stdout=subprocess.DEVNULL)
    for kind in table:
        out = os.path.join(folder, kind + ".pcx")
        if peer == "gimp":
            with open(os.path.join(folder, kind + ".read.ppm"), "rb") as f:
                width, height, rgb = parse_ppm(f.read())
            with open(os.path.join(folder, kind + ".rgb"), "wb") as f:
                f.write(rgb)
        else:
            index_out = os.path.join(folder, kind + ".idx") if peer == "pillow" else None
            with open(os.devnull, "w") as quiet:
                saved, sys.stdout = sys.stdout, quiet
                try:
                    width, height = read(peer, out, os.path.join(folder, kind + ".rgb"), index_out)
                finally:
                    sys.stdout = saved
        with open(os.path.join(folder, kind + ".size"), "w") as f:
            f.write("%d %d\n" % (width, height))
        print(kind)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def indexed_png(width, height, indices, palette):
    """The plainest 8-bit indexed PNG: no filters, the whole palette."""
    rows = b"".join(b"\0" + indices[y * width:(y + 1) * width] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            png_chunk(b"PLTE", palette) + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode_rgba_png(data):
    """(width, height, rgba) of a non-interlaced 8-bit RGBA PNG, as GIMP exports it here."""
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                fail("unexpected PNG from the peer: depth %d colour type %d interlace %d" % (depth, colour, interlace))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, out, previous = zlib.decompress(idat), 4 * width, bytearray(), bytearray(4 * width)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)


def gimp(script):
    # GIMP's own chatter must not mix with the size this script prints; it keeps
    # its settings under HOME, and a scratch one leaves the user's alone.
    with tempfile.TemporaryDirectory() as home:
        subprocess.run(["gimp-console", "-i", "-d", "-f", "-b", script, "-b", "(gimp-quit 0)"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=home))


def write_png(peer, width, height, indices, palette, out):
    if peer == "pillow":
        save_indexed_with_pillow(width, height, indices, palette, out)
        return
    with tempfile.TemporaryDirectory() as scratch:
        if peer == "imagemagick":
            picture = os.path.join(scratch, "picture.ppm")
            with open(picture, "wb") as f:
                f.write(ppm(width, height, to_rgb(indices, palette)))
            run(["convert", picture, "PNG8:" + out])
        else:
            # GIMP keeps an indexed picture indexed: it loads one and exports it as its own PNG.
            picture = os.path.join(scratch, "picture.png")
            with open(picture, "wb") as f:
                f.write(indexed_png(width, height, indices, palette))
            gimp('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s"))) '
                 '(drawable (car (gimp-image-get-active-drawable image)))) '
                 '(file-png-save2 RUN-NONINTERACTIVE image drawable "%s" "%s" 0 9 0 0 0 0 0 0 0))'
                 % (picture, picture, out, out))


def read_png(peer, source, rgba_out, index_out):
    if peer == "pillow":
        image = open_with_pillow(source, ("P",))
        width, height = image.size
        rgba = image.convert("RGBA").tobytes()
        if index_out:
            with open(index_out, "wb") as f:
                f.write(image.tobytes())
    elif peer == "imagemagick":
        width, height, rgba = read_with_imagemagick(source, "rgba")
    else:
        with tempfile.TemporaryDirectory() as scratch:
            exported = os.path.join(scratch, "rgba.png")
            # Colours of transparent pixels are kept, so that they can be compared too.
            gimp('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))) '
                 '(gimp-image-convert-rgb image) '
                 '(let ((drawable (car (gimp-image-get-active-drawable image)))) '
                 '(if (= (car (gimp-drawable-has-alpha drawable)) FALSE) (gimp-layer-add-alpha drawable)) '
                 '(file-png-save2 RUN-NONINTERACTIVE image drawable "%s" "%s" 0 1 0 0 0 0 0 0 1)))'
                 % (os.path.abspath(source), os.path.abspath(source), exported, exported))
            with open(exported, "rb") as f:
                width, height, rgba = decode_rgba_png(f.read())
    with open(rgba_out, "wb") as f:
        f.write(rgba)
    print(width, height)


def read_gif(peer, source, rgba_out):
    if peer == "pillow":
        import PIL.Image
        image = PIL.Image.open(source)
        width, height = image.size
        frames = []
        for n in range(image.n_frames):
            image.seek(n)
            frames.append(image.convert("RGBA").tobytes())
    elif peer == "imagemagick":
        pages = subprocess.run(["identify", "-format", "%W %H\n", source], capture_output=True, text=True,
                               check=True).stdout.split()
        width, height = int(pages[0]), int(pages[1])
        # Coalesced: each frame as a viewer shows it, after the frames before and their disposal.
        pixels = subprocess.run(["convert", source, "-coalesce", "-depth", "8", "rgba:-"], capture_output=True,
                                check=True).stdout
        size = 4 * width * height
        frames = [pixels[at:at + size] for at in range(0, len(pixels), size)]
    else:
        fail("read_gif is for pillow and imagemagick")
    shown = bytearray()
    for frame in frames:
        for at in range(0, len(frame), 4):
            shown += frame[at:at + 4] if frame[at + 3] != 0 else b"\0\0\0\0"
    with open(rgba_out, "wb") as f:
        f.write(shown)
    print(width, height, len(frames))


def edit(peer, source, out, x, y, colour):
    if peer != "imagemagick":
        fail("edit is for imagemagick only")
    run(["convert", source, "-fill", "#" + colour, "-draw", "point %d,%d" % (x, y), "-type", "Palette", out])


def draw(peer, source, out, keep, x, y, x2, y2, colour):
    if peer != "imagemagick":
        fail("draw is for imagemagick only")
    kept = ["-type", "Palette"] if keep == "palette" else []
    run(["convert", source, "+antialias", "-fill", "#" + colour, "-stroke", "#" + colour, "-draw",
         "line %d,%d %d,%d" % (x, y, x2, y2)] + kept + [out])


GIMP_DRAWABLE = "(car (gimp-image-get-active-drawable image))"


def gimp_edit(source, steps):
    # One GIMP run: SOURCE loaded as `image`, then the script-fu STEPS.
    path = os.path.abspath(source)
    gimp('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))) %s)' % (path, path, steps))


def gimp_set_pixel(x, y, colour, alpha):
    channels = [str(c) for c in bytes.fromhex(colour)] + (["255"] if alpha else [])
    return '(gimp-drawable-set-pixel %s %d %d %d (vector %s))' % (GIMP_DRAWABLE, x, y, len(channels),
                                                                  " ".join(channels))


def paint_rgba(peer, source, out, x, y, colour):
    if peer == "gimp":
        # Made RGB with an alpha channel, as a GIMP user paints it, and exported so.
        out = os.path.abspath(out)
        gimp_edit(source, '(gimp-image-convert-rgb image) '
                  '(if (= (car (gimp-drawable-has-alpha %s)) FALSE) (gimp-layer-add-alpha %s)) '
                  '%s (file-png-save2 RUN-NONINTERACTIVE image %s "%s" "%s" 0 9 0 0 0 0 0 0 1)'
                  % (GIMP_DRAWABLE, GIMP_DRAWABLE, gimp_set_pixel(x, y, colour, True), GIMP_DRAWABLE, out, out))
        return
    if peer != "pillow":
        fail("paint_rgba is for pillow and gimp")
    rgba = open_as_rgba_with_pillow(source)
    rgba.putpixel((x, y), tuple(bytes.fromhex(colour)) + (255,))
    rgba.save(out)


def open_as_rgba_with_pillow(source):
    """The picture as a Pillow user makes it RGBA to paint in full colour."""
    from PIL import Image
    image = Image.open(source)
    image.load()
    return image.convert("RGBA")


def repalette(peer, source, out, x, y, colour):
    if peer != "gimp":
        fail("repalette is for gimp only")
    # Painted in RGB, then made indexed again with a palette GIMP generates in its own order.
    out = os.path.abspath(out)
    gimp_edit(source, '(gimp-image-convert-rgb image) %s '
              '(gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 256 FALSE FALSE "") '
              '(file-pcx-save RUN-NONINTERACTIVE image %s "%s" "%s")'
              % (gimp_set_pixel(x, y, colour, False), GIMP_DRAWABLE, out, out))


def draw_line(peer, source, out, x, y, x2, y2, colour):
    rgb = tuple(bytes.fromhex(colour))
    if peer == "gimp":
        # On the picture as GIMP opens it (indexed, with an alpha channel): a selection one pixel wide filled
        # with the foreground colour (batch mode loads no brushes for the pencil), exported as indexed PNG.
        out = os.path.abspath(out)
        gimp_edit(source, '(gimp-context-set-foreground (list %d %d %d)) '
                  '(gimp-image-select-rectangle image CHANNEL-OP-REPLACE %d %d %d %d) '
                  '(gimp-drawable-edit-fill %s FILL-FOREGROUND) (gimp-selection-none image) '
                  '(file-png-save2 RUN-NONINTERACTIVE image %s "%s" "%s" 0 9 0 0 0 0 0 0 0)'
                  % (rgb + (min(x, x2), min(y, y2), abs(x2 - x) + 1, abs(y2 - y) + 1, GIMP_DRAWABLE,
                            GIMP_DRAWABLE, out, out)))
        return
    if peer != "pillow":
        fail("draw_line is for pillow and gimp")
    from PIL import ImageDraw
    rgba = open_as_rgba_with_pillow(source)
    ImageDraw.Draw(rgba).line([(x, y), (x2, y2)], fill=rgb + (255,), width=1)
    rgba.save(out)


def write_palette(peer, colours, out):
    entries = [colours[i:i + 3] for i in range(0, len(colours), 3)]
    if peer == "pillow":
        import PIL.Image
        image = PIL.Image.new("P", (len(entries), 1))
        image.putdata(list(range(len(entries))))
        image.putpalette(colours)
        image.save(out)
        return
    if peer != "gimp":
        fail("write_palette is for pillow and gimp")
    out = os.path.abspath(out)
    adds = " ".join('(gimp-palette-add-entry p "c" (list %d %d %d))' % tuple(e) for e in entries)
    gimp('(let ((p (car (gimp-palette-new "units")))) %s (gimp-context-set-palette p) '
         '(gimp-palette-export-text "%s" "%s"))' % (adds, os.path.dirname(out), os.path.basename(out)))


def main(args):
    command, peer = args[0], args[1]
    if command == "available":
        why = available(peer)
        if why:
            print(why)
            sys.exit(1)
        return
    if command == "write":
        width, height = int(args[2]), int(args[3])
        with open(args[4], "rb") as f:
            indices = f.read()
        with open(args[5], "rb") as f:
            palette = f.read()
        write(peer, width, height, indices, palette, args[6])
    elif command == "write24":
        with open(args[4], "rb") as f:
            write24(peer, int(args[2]), int(args[3]), f.read(), args[5])
    elif command == "resave":
        resave(peer, args[2], args[3])
    elif command == "resave_png":
        resave_png(peer, args[2], args[3])
    elif command == "edit":
        edit(peer, args[2], args[3], int(args[4]), int(args[5]), args[6])
    elif command == "draw":
        draw(peer, args[2], args[3], args[4], *[int(v) for v in args[5:9]], args[9])
    elif command == "paint_rgba":
        paint_rgba(peer, args[2], args[3], int(args[4]), int(args[5]), args[6])
    elif command == "write_palette":
        with open(args[2], "rb") as f:
            write_palette(peer, f.read(), args[3])
    elif command == "draw_line":
        draw_line(peer, args[2], args[3], *[int(v) for v in args[4:8]], args[8])
    elif command == "repalette":
        repalette(peer, args[2], args[3], int(args[4]), int(args[5]), args[6])
    elif command == "read":
        read(peer, args[2], args[3], args[4] if len(args) > 4 else None)
    elif command == "kinds":
        kinds(peer, args[2])
    elif command == "write_png":
        width, height = int(args[2]), int(args[3])
        with open(args[4], "rb") as f:
            indices = f.read()
        with open(args[5], "rb") as f:
            palette = f.read()
        write_png(peer, width, height, indices, palette, os.path.abspath(args[6]))
    elif command == "read_png":
        read_png(peer, args[2], args[3], args[4] if len(args) > 4 else None)
    elif command == "read_gif":
        read_gif(peer, args[2], args[3])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
