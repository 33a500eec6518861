#!/usr/bin/python3
"""Test fixtures for the PDF filters, security handler and writer, made at test time.

  pdfw_fixtures.py encparams DIR   RC4 files encrypted by qpdf and their parameters
                                   (one line per case, written to DIR/params.txt)
  pdfw_fixtures.py forms DIR       reportlab forms, and the same forms re-shaped by qpdf
"""
import json
import os
import subprocess
import sys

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


if __name__ == "__main__":
    {"encparams": encparams, "forms": forms}[sys.argv[1]](sys.argv[2])
