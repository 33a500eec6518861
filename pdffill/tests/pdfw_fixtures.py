#!/usr/bin/python3
"""Test fixtures for the PDF filters, security handler and writer, made at test time.

  pdfw_fixtures.py encparams DIR   RC4 files encrypted by qpdf and their parameters
                                   (one line per case, written to DIR/params.txt)
  pdfw_fixtures.py forms DIR       reportlab forms, and the same forms re-shaped by qpdf
  pdfw_fixtures.py manual DIR      a typeset manual: nested page tree, outline, name tree
"""
import json
import os
import subprocess
import sys
import zlib

import pikepdf
from reportlab.lib.colors import black, white
from reportlab.pdfgen import canvas


def qpdf(*args):
    subprocess.run(["qpdf", "--allow-weak-crypto", *args], check=True)


def plain_pdf(path, pages=1):
    c = canvas.Canvas(path)
    for n in range(pages):
        c.drawString(100, 700, "Hello secret world on page %d" % (n + 1))
        c.showPage()
    c.save()


# name, user password, owner password, key bits, extra qpdf restrictions
ENC_CASES = [
    ("r2-empty-user", "", "owner", 40, ["--print=n"]),
    ("r2-both", "user", "owner", 40, ["--modify=n", "--extract=n"]),
    ("r3-empty-user", "", "o", 128, ["--print=low", "--form=n"]),
    ("r3-both", "u", "o", 128, ["--assemble=n", "--annotate=n"]),
    ("r3-long-pw", "a user password longer than thirty-two bytes", "x", 128, []),
]


def encparams(out_dir):
    plain = os.path.join(out_dir, "plain.pdf")
    plain_pdf(plain)
    lines = []
    for name, user, owner, bits, extra in ENC_CASES:
        path = os.path.join(out_dir, name + ".pdf")
        args = ["--encrypt", user, owner, str(bits)]
        if bits == 128:
            args.append("--use-aes=n")
        qpdf(*args, *extra, "--", plain, path)
        info = json.loads(subprocess.run(
            ["qpdf", "--json", "--json-key=encrypt", "--show-encryption-key", "--password=" + owner, path],
            check=True, capture_output=True).stdout)["encrypt"]["parameters"]
        with pikepdf.open(path, password=owner) as pdf:
            enc = pdf.trailer.Encrypt
            o = bytes(enc.O).hex()
            u = bytes(enc.U).hex()
            fid = bytes(pdf.trailer.ID[0]).hex()
            length = int(enc.get("/Length", 40))
        lines.append(" ".join([name, user.encode().hex() or "-", owner.encode().hex() or "-", str(info["R"]),
                               str(length), str(info["P"]), o, u, fid, info["key"]]))
    with open(os.path.join(out_dir, "params.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def form_pdf(path, pages=2):
    c = canvas.Canvas(path)
    form = c.acroForm
    c.setTitle("Writer test form")
    c.setAuthor("Test Fixture")
    c.drawString(72, 760, "Quote form for the writer tests")
    c.drawString(72, 740, "Tab\there and (parentheses) and backslash \\ end")
    form.textfield(name="ClientName", tooltip="Client name", x=72, y=680, width=200, height=20,
                   value="Jane Doe", borderColor=black, fillColor=white)
    form.textfield(name="Notes", x=72, y=600, width=300, height=60, value="line one", fieldFlags="multiline")
    form.checkbox(name="Married", x=72, y=560, buttonStyle="check", checked=True)
    for i, v in enumerate(["Monthly", "Yearly"]):
        form.radio(name="Term", value=v, x=72 + 60 * i, y=520, selected=(i == 0))
    form.choice(name="State", value="OH", options=["OH", "PA", "IN"], x=72, y=480, width=80, height=20)
    c.showPage()
    for n in range(1, pages):
        c.drawString(72, 760, "Second page text number %d" % (n + 1))
        c.showPage()
    c.save()


def forms(out_dir):
    base = os.path.join(out_dir, "form.pdf")
    form_pdf(base)
    qpdf("--object-streams=generate", "--", base, os.path.join(out_dir, "form-objstm.pdf"))
    qpdf("--linearize", "--", base, os.path.join(out_dir, "form-linear.pdf"))
    qpdf("--encrypt", "", "owner40", "40", "--print=n", "--", base, os.path.join(out_dir, "form-rc4-40.pdf"))
    qpdf("--encrypt", "", "owner128", "128", "--use-aes=n", "--modify=none", "--", base,
         os.path.join(out_dir, "form-rc4-128.pdf"))
    qpdf("--encrypt", "", "o", "128", "--use-aes=y", "--", base, os.path.join(out_dir, "form-aes.pdf"))


def manual(out_dir):
    """A typeset manual as TeX-like tools write them: many pages of text, an outline two
    levels deep, named destinations in a name tree of several leaves, links to them and to
    the web, the page tree nested with its resources and media box inherited from the
    nodes above the pages, and everything but the streams packed into object streams with a
    cross-reference stream (PDF 1.5)."""
    flat = os.path.join(out_dir, "manual-flat.pdf")
    c = canvas.Canvas(flat)
    c.setTitle("Field guide to the quote tables")
    c.setAuthor("Test Fixture")
    chapters, sections = 4, 3
    keys, targets = [], []
    for ch in range(1, chapters + 1):
        for sec in range(0, sections + 1):
            key = "chapter.%d" % ch if sec == 0 else "section.%d.%d" % (ch, sec)
            title = ("Chapter %d" % ch) if sec == 0 else ("Section %d.%d" % (ch, sec))
            keys.append(key)
            c.bookmarkPage(key)
            c.addOutlineEntry(title, key, level=0 if sec == 0 else 1, closed=(ch % 2 == 0))
            c.setFont("Helvetica-Bold", 16)
            c.drawString(72, 770, title)
            c.setFont("Times-Roman", 11)
            for line in range(24):
                c.drawString(72, 740 - 14 * line,
                             "Line %d of %s: rows, tags and memo blocks (see the next part)." % (line + 1, title))
            c.setFont("Courier", 9)
            c.drawString(72, 380, "INDEX ON STR(QUOTEID,10) TAG ID_TAG")
            targets.append("chapter.%d" % (ch % chapters + 1))
            c.drawString(72, 360, "Go to " + targets[-1])
            c.linkAbsolute("go", targets[-1], (70, 355, 300, 372))
            c.drawString(72, 340, "On the web")
            c.linkURL("https://example.invalid/manual/%d" % ch, (70, 335, 300, 352))
            c.showPage()
    c.showOutline()
    c.save()

    with pikepdf.open(flat) as pdf:
        pdf.docinfo["/Creator"] = "TeX"
        pdf.docinfo["/Producer"] = "a TeX engine"
        pdf.docinfo["/Trapped"] = pikepdf.Name("/False")
        pdf.docinfo["/PTEX.Fullbanner"] = "This is a TeX engine, Version 3.14"
        pages = [p.obj for p in pdf.pages]
        page_key = {page.objgen: key for page, key in zip(pages, keys)}

        def go_to(name):
            return pikepdf.Dictionary(S=pikepdf.Name.GoTo, D=pikepdf.String(name))

        # Links and outline items go to named destinations, not to pages.
        for page, target in zip(pages, targets):
            for annot in page.Annots:
                if "/Dest" in annot:
                    del annot["/Dest"]
                    annot.A = go_to(target)
        stack = [pdf.Root.Outlines.First]
        while stack:
            item = stack.pop()
            if "/Dest" in item:
                item.A = go_to(page_key[item.Dest[0].objgen])
                del item["/Dest"]
            for link in ("/First", "/Next"):
                if link in item:
                    stack.append(item[link])
        # The destinations: a name tree of two leaves under a root, each leaf with its limits.
        names = sorted((key, pikepdf.Array([page, pikepdf.Name.Fit])) for page, key in zip(pages, keys))
        half = len(names) // 2
        leaves = pikepdf.Array()
        for part in (names[:half], names[half:]):
            entries = pikepdf.Array()
            for key, dest in part:
                entries.append(pikepdf.String(key))
                entries.append(pdf.make_indirect(pikepdf.Dictionary(D=dest)))
            leaves.append(pdf.make_indirect(pikepdf.Dictionary(
                Names=entries, Limits=pikepdf.Array([pikepdf.String(part[0][0]), pikepdf.String(part[-1][0])]))))
        pdf.Root.Names = pikepdf.Dictionary(Dests=pdf.make_indirect(pikepdf.Dictionary(Kids=leaves)))
        # The page tree: nodes of five pages under the root; the nodes give the media box and
        # the resources, which the pages no longer carry themselves.
        resources = pages[0].Resources
        media = pages[0].MediaBox
        root = pdf.Root.Pages
        nodes = pikepdf.Array()
        for start in range(0, len(pages), 5):
            group = pages[start:start + 5]
            node = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Pages, Parent=root, Count=len(group),
                                                        Kids=pikepdf.Array(group), MediaBox=media,
                                                        Resources=resources))
            for page in group:
                page.Parent = node
                del page["/MediaBox"]
                del page["/Resources"]
            nodes.append(node)
        root.Kids = nodes
        root.Count = len(pages)
        # Written here, not by qpdf, which would push the inherited entries back down.
        write_packed(pdf, os.path.join(out_dir, "manual.pdf"))
    os.remove(flat)


def write_packed(pdf, path):
    """Writes every object of pdf as TeX engines do: streams as objects of their own, all
    other objects in compressed object streams, and a cross-reference stream with the PNG
    Up predictor instead of a cross-reference table."""
    streams, packed = [], []
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Object) or not obj.is_indirect:
            continue  # a number freed or never used
        (streams if isinstance(obj, pikepdf.Stream) else packed).append(obj)
    out = bytearray(b"%PDF-1.5\n%\xd0\xd4\xc5\xd8\n")
    entries = {}  # object number: (type, field 2, field 3)
    for obj in streams:
        raw = obj.read_raw_bytes()
        head = pikepdf.Dictionary(obj.stream_dict)
        head.Length = len(raw)
        entries[obj.objgen[0]] = (1, len(out), 0)
        out += b"%d 0 obj\n" % obj.objgen[0] + head.unparse() + b"\nstream\n" + raw + b"\nendstream\nendobj\n"
    next_number = max(o.objgen[0] for o in streams + packed) + 1
    for start in range(0, len(packed), 40):
        group = packed[start:start + 40]
        number = next_number
        next_number += 1
        offsets, bodies, at = [], [], 0
        for index, obj in enumerate(group):
            body = obj.unparse(resolved=True) + b"\n"
            offsets.append(b"%d %d" % (obj.objgen[0], at))
            bodies.append(body)
            at += len(body)
            entries[obj.objgen[0]] = (2, number, index)
        header = b" ".join(offsets) + b"\n"
        data = zlib.compress(header + b"".join(bodies))
        entries[number] = (1, len(out), 0)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                % (number, len(group), len(header), len(data)) + data + b"\nendstream\nendobj\n")
    xref = next_number
    entries[xref] = (1, len(out), 0)
    rows, previous = bytearray(), bytes(7)
    for n in range(xref + 1):
        kind, f2, f3 = entries.get(n, (0, 0, 65535 if n == 0 else 0))
        row = bytes([kind]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
        rows += b"\x02" + bytes((a - b) % 256 for a, b in zip(row, previous))
        previous = row
    data = zlib.compress(bytes(rows))
    file_id = b"<5b1f0e7c2d9a4b3c8e6f1a2b3c4d5e6f>"
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root %d 0 R /Info %d 0 R /ID [%s %s] "
            b"/Filter /FlateDecode /DecodeParms << /Columns 7 /Predictor 12 >> /Length %d >>\nstream\n"
            % (xref, xref + 1, pdf.Root.objgen[0], pdf.trailer.Info.objgen[0], file_id, file_id, len(data))
            + data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % entries[xref][1])
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    {"encparams": encparams, "forms": forms, "manual": manual}[sys.argv[1]](sys.argv[2])
