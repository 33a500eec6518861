#!/usr/bin/python3
"""Seeds for the PDF fuzz target: the test fixtures of pdffill/tests and small forms with the
damage real files show (a bad byte in a cross-reference entry, a table shorter than its count,
a page or field that is missing, a broken page-tree kid) and fonts with their own encodings.

  pdf_corpus.py DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "pdffill", "tests")


def make(bodies):
    s = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(bodies):
        offsets.append(len(s))
        s += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    x = len(s)
    s += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for o in offsets:
        s += b"%010d 00000 n \n" % o
    s += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, x)
    return s


def form(encoding):
    data = b"q Q"
    return make([
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] /Contents 7 0 R >>",
        b"<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [72 700 472 724] /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + encoding + b" >>",
        b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
    ])


def small_forms(out):
    good = form(b"/Encoding /WinAnsiEncoding")
    table = good.index(b"xref\n")
    trailer = good.index(b"trailer", table)
    first = good.index(b"\n", good.index(b"\n", table) + 1) + 1

    def entry(n):
        return first + 20 * n

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def poke(at, byte):
        b = bytearray(good)
        b[at] = ord(byte)
        return bytes(b)

    write("small-form.pdf", good)
    write("bad-xref-byte.pdf", poke(entry(3) + 8, "x"))
    write("bad-xref-type.pdf", poke(entry(4) + 17, "#"))
    write("truncated-xref.pdf", good[:entry(4)] + good[trailer:])
    write("xref-19-byte.pdf", good[:first] + good[first:trailer].replace(b" \n", b"\n") + good[trailer:])
    write("missing-page.pdf", good.replace(b"3 0 obj", b"3 0 xxx"))
    write("missing-kid.pdf", good.replace(b"/Kids [3 0 R]", b"/Kids [9 0 R]"))
    write("broken-kid.pdf", good.replace(b"/Kids [3 0 R]", b"/Kids [3 0 Q]"))
    write("missing-field.pdf", good.replace(b"/Fields [5 0 R]", b"/Fields [8 0 R]"))
    write("differences.pdf", form(b"/Encoding << /Type /Encoding /Differences [192 /Euro /endash /trademark] >>"))
    write("standard-encoding.pdf", form(b""))


def main(out):
    os.makedirs(out, exist_ok=True)
    small_forms(out)
    for script, kinds in (("pdfw_fixtures.py", ["forms"]), ("ulv_fixtures.py", ["forms", "xfa"])):
        for kind in kinds:
            with tempfile.TemporaryDirectory() as tmp:
                subprocess.run(["/usr/bin/python3", os.path.join(TESTS, script), kind, tmp], check=True,
                               stdout=subprocess.DEVNULL)
                for name in os.listdir(tmp):
                    if name.endswith(".pdf"):
                        shutil.copy(os.path.join(tmp, name), os.path.join(out, script[:4] + "-" + name))


if __name__ == "__main__":
    main(sys.argv[1])
