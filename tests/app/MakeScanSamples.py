#!/usr/bin/python3
"""Writes scans of every kind the thumbnail tells apart into FOLDER, made by the programs that
make such files (PIL for the pages, img2pdf for the PDF, tiffcp for the multi-page TIFF,
pikepdf for the encrypted PDF). The first page of each is one colour, and the later pages
others, so that a test can tell which page it was shown:

  six.pdf        six JPEG pages in a PDF (img2pdf); page 1 red
  pages.tif      three pages in one TIFF (tiffcp); page 1 green
  scan.png       one page; blue
  scan.jpg       one page; yellow
  encrypted.pdf  six.pdf that opens only with a password (pikepdf)
  truncated.pdf  the first half of six.pdf
  random.pdf     random bytes

    MakeScanSamples.py FOLDER
"""

import io
import os
import subprocess
import sys

import img2pdf
import pikepdf
from PIL import Image

COLOURS = [(200, 30, 30), (30, 160, 30), (30, 30, 200), (220, 200, 20), (120, 40, 160), (40, 160, 160)]
A4 = (620, 877)  # at 75 dpi


def page(colour):
    return Image.new("RGB", A4, colour)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)  # noqa: E731

    jpegs = []
    for colour in COLOURS:
        data = io.BytesIO()
        page(colour).save(data, "JPEG", quality=85)
        jpegs.append(data.getvalue())
    with open(path("six.pdf"), "wb") as file:
        file.write(img2pdf.convert(jpegs))

    parts = []
    for i, colour in enumerate(COLOURS[1:4]):
        parts.append(path(f"part{i}.tif"))
        page(colour).save(parts[-1], "TIFF", compression="tiff_lzw")
    subprocess.run(["tiffcp", *parts, path("pages.tif")], check=True)
    for part in parts:
        os.remove(part)

    page(COLOURS[2]).save(path("scan.png"), "PNG")
    page(COLOURS[3]).save(path("scan.jpg"), "JPEG", quality=85)

    with pikepdf.open(path("six.pdf")) as pdf:
        pdf.save(path("encrypted.pdf"), encryption=pikepdf.Encryption(user="secret", owner="owner"))
    with open(path("six.pdf"), "rb") as file:
        whole = file.read()
    with open(path("truncated.pdf"), "wb") as file:
        file.write(whole[: len(whole) // 2])
    with open(path("random.pdf"), "wb") as file:
        file.write(os.urandom(256 * 1024))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
