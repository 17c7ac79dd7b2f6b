#!/usr/bin/env python3
"""The library's reading of a folder of PDF files beside poppler's own tools.

For each file: the page count against `pdfinfo`, the image count against
`pdfimages -list`, and each page (up to --pages of them) drawn by the library
against `pdftoppm` at the same resolution: equal, near (anti-aliasing: at most
--near of the pixels differ, none by more than --shade) or different; a page
the library refuses is listed with its reason.

    compare.py FOLDER [--dpi 72] [--pages 10] [--build build] [--report FILE]

The library is reached through pdf_corpus_tool.cpp, compiled here against the
build's libraries (its worker program found in the build).
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def tool(build):
    """The comparison tool, compiled once against the build's libraries."""
    out = os.path.join(build, "pdf_corpus_tool")
    source = os.path.join(HERE, "pdf_corpus_tool.cpp")
    libs = [os.path.join(build, p) for p in
            ("newvcl32/libnewvcl32_formats.a", "newvcl32/libnewvcl32.a", "platform/libplatform.a")]
    if not os.path.exists(out) or any(os.path.getmtime(p) > os.path.getmtime(out) for p in libs + [source]):
        subprocess.run(["g++", "-std=c++20", "-O1", "-I" + ROOT, "-I" + os.path.join(ROOT, "newvcl32"), source,
                        "-o", out, "-Wl,--undefined=newvcl32_pdf_entries"] + libs +
                       ["-ltiff", "-ljpeg", "-lpng", "-lgif", "-lz", "-lopenjp2"], check=True)
    return out


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def compare_pixels(ours, theirs, near, shade):
    (w1, h1, p1), (w2, h2, p2) = read_ppm(ours), read_ppm(theirs)
    # poppler's library and pdftoppm round a page's sides apart by a pixel
    # at most: the rows and columns both have are compared.
    if abs(w1 - w2) > 1 or abs(h1 - h2) > 1:
        return "size %dx%d vs %dx%d" % (w1, h1, w2, h2)
    rounded = "" if (w1, h1) == (w2, h2) else ", sides rounded %dx%d vs %dx%d" % (w1, h1, w2, h2)
    w, h = min(w1, w2), min(h1, h2)
    if not rounded and p1 == p2:
        return "equal"
    different, largest = 0, 0
    for y in range(h):
        r1, r2 = p1[3 * w1 * y:3 * w1 * y + 3 * w], p2[3 * w2 * y:3 * w2 * y + 3 * w]
        if r1 == r2:
            continue
        for i in range(0, 3 * w, 3):
            d = max(abs(r1[i] - r2[i]), abs(r1[i + 1] - r2[i + 1]), abs(r1[i + 2] - r2[i + 2]))
            if d:
                different += 1
                largest = max(largest, d)
    if different == 0:
        return "equal" + rounded
    share = different / float(w * h)
    return ("near" if share <= near and largest <= shade else "different") + " (%d pixels, %.4f%%, largest %d%s)" % (
        different, 100 * share, largest, rounded)


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("--pages", type=int, default=10)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--near", type=float, default=0.001)
    parser.add_argument("--shade", type=int, default=255)
    parser.add_argument("--report", default="-")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("NEWVCL32_PDF_WORKER", os.path.join(build, "newvcl32", "newvcl32_pdf_worker"))
    program = tool(build)
    report = sys.stdout if args.report == "-" else open(args.report, "w")
    totals = collections.Counter()
    producers = collections.Counter()
    refusals = collections.Counter()
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.folder) for f in fs if f.lower().endswith(".pdf"))
    for path in files:
        name = os.path.relpath(path, args.folder)
        totals["files"] += 1
        info = run(["pdfinfo", path])
        poppler_pages, producer = None, "?"
        if info and info.returncode == 0:
            for line in info.stdout.splitlines():
                if line.startswith("Pages:"):
                    poppler_pages = int(line.split()[1])
                if line.startswith("Producer:"):
                    producer = line.split(":", 1)[1].strip() or "?"
        producers[producer] += 1
        listed = run(["pdfimages", "-list", path])
        poppler_images = None
        if listed and listed.returncode == 0:
            poppler_images = sum(1 for line in listed.stdout.splitlines()[2:]
                                 if len(line.split()) > 2 and line.split()[2] == "image")
        with tempfile.TemporaryDirectory() as out:
            ours = run([program, path, str(args.dpi), out, str(args.pages)], timeout=600)
            lines = ours.stdout.splitlines() if ours else ["pages failed: no answer within 600 s"]
            pages = images = None
            for line in lines:
                if line.startswith("pages "):
                    pages = int(line.split()[1]) if line.split()[1] != "failed:" else None
                    if pages is None:
                        refusals[line] += 1
                if line.startswith("images ") and line.split()[1] != "failed:":
                    images = int(line.split()[1])
            same_pages = pages is not None and pages == poppler_pages
            totals["counts equal" if same_pages else "counts differ"] += 1
            totals["image counts equal" if images == poppler_images else "image counts differ"] += 1
            print("%s [%s]: pages %s (pdfinfo %s), images %s (pdfimages %s)" % (
                name, producer, pages, poppler_pages, images, poppler_images), file=report)
            for line in lines:
                if not line.startswith("page ") or pages is None:
                    continue
                number = int(line.split()[1])
                totals["pages"] += 1
                if "failed:" in line:
                    reason = line.split("failed:", 1)[1].strip()
                    totals["pages refused"] += 1
                    refusals[reason[:120]] += 1
                    print("  page %d refused: %s" % (number, reason), file=report)
                    continue
                theirs = os.path.join(out, "poppler")
                drawn = run(["pdftoppm", "-r", str(args.dpi), "-f", str(number), "-l", str(number), "-singlefile",
                             path, theirs])
                if not drawn or drawn.returncode != 0 or not os.path.exists(theirs + ".ppm"):
                    totals["pages poppler cannot draw"] += 1
                    continue
                verdict = compare_pixels(os.path.join(out, "page-%d.ppm" % number), theirs + ".ppm", args.near,
                                         args.shade)
                totals["pages " + verdict.split()[0].rstrip(",")] += 1
                if verdict != "equal":
                    print("  page %d: %s" % (number, verdict), file=report)
    print("\nTotals:", file=report)
    for key, value in sorted(totals.items()):
        print("  %s: %d" % (key, value), file=report)
    print("Producers:", file=report)
    for key, value in producers.most_common():
        print("  %4d  %s" % (value, key), file=report)
    print("Refusals:", file=report)
    for key, value in refusals.most_common():
        print("  %4d  %s" % (value, key), file=report)


if __name__ == "__main__":
    main()
