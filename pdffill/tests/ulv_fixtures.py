#!/usr/bin/python3
"""Fixtures and independent read-backs for the form-filling tests, made at test time.

  ulv_fixtures.py forms DIR      a reportlab form (form.pdf), RC4-encrypted copies with an
                                 empty user password, one needing a user password, and the
                                 form re-shaped with object streams
  ulv_fixtures.py xfa DIR        xfa.pdf: a form whose AcroForm carries XFA packets
  ulv_fixtures.py pypdf FILE     one line per field: name TAB value TAB field flags (the value
                                 with backslash, LF and CR written as \\, \n and \r)
  ulv_fixtures.py qpdfjson FILE  the same from `qpdf --json`
  ulv_fixtures.py packet FILE NAME   the named XFA packet's XML, decoded, to standard output
"""
import json
import os
import subprocess
import sys
import zlib


def esc(value):
    return str(value).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def qpdf(*args):
    subprocess.run(["qpdf", "--allow-weak-crypto", *args], check=True)


def form_pdf(path):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path)
    c.drawString(72, 760, "Quote request")
    form = c.acroForm
    form.textfield(name="ClientName", x=72, y=700, width=200, height=20, value="Jane Doe")
    form.textfield(name="Zip", x=72, y=660, width=100, height=20, value="", maxlen=5)
    form.checkbox(name="Married", x=72, y=620, buttonStyle="check", checked=True)
    form.textfield(name="Notes", x=72, y=520, width=300, height=60, value="", fieldFlags="multiline")
    form.textfield(name="Agent", x=72, y=480, width=200, height=20, value="Fixed", fieldFlags="readOnly")
    form.choice(name="State", value="OH", options=["OH", "PA", "IN"], x=72, y=440, width=80, height=20)
    c.showPage()
    c.save()


def forms(out):
    base = os.path.join(out, "form.pdf")
    form_pdf(base)
    qpdf("--encrypt", "", "owner40", "40", "--print=n", "--", base, os.path.join(out, "form-rc4-40.pdf"))
    qpdf("--encrypt", "", "owner128", "128", "--use-aes=n", "--modify=none", "--", base,
         os.path.join(out, "form-rc4-128.pdf"))
    qpdf("--encrypt", "user", "owner", "128", "--use-aes=n", "--", base, os.path.join(out, "form-userpw.pdf"))
    qpdf("--object-streams=generate", "--", base, os.path.join(out, "form-objstm.pdf"))


DATASETS = (b'<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">\n'
            b'<xfa:data>\n<form1>\n  <ClientName>Jane Doe</ClientName>\n  <Zip/>\n  <Married>1</Married>\n'
            b'</form1>\n</xfa:data>\n</xfa:datasets>\n')
TEMPLATE = (b'<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/">\n'
            b'<subform name="form1">\n'
            b'  <field name="ClientName" access="readOnly"><ui><textEdit/></ui></field>\n'
            b'  <field name="Zip"><ui><textEdit/></ui></field>\n'
            b'  <field name="Married" access="readOnly"><ui><checkButton/></ui></field>\n'
            b'</subform>\n</template>\n')


def xfa(out):
    import pikepdf
    base = os.path.join(out, "base.pdf")
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(base)
    form = c.acroForm
    form.textfield(name="ClientName", x=72, y=700, width=200, height=20, value="Jane Doe")
    form.textfield(name="Zip", x=72, y=660, width=100, height=20, value="")
    form.checkbox(name="Married", x=72, y=620, buttonStyle="check", checked=True)
    c.showPage()
    c.save()
    with pikepdf.open(base) as pdf:
        def packet(data, compress):
            if compress:
                s = pikepdf.Stream(pdf, zlib.compress(data))
                s.Filter = pikepdf.Name.FlateDecode
                return s
            return pikepdf.Stream(pdf, data)
        pdf.Root.AcroForm.XFA = pikepdf.Array([
            pikepdf.String("template"), packet(TEMPLATE, True),
            pikepdf.String("datasets"), packet(DATASETS, True),
            pikepdf.String("preamble"), packet(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">', False),
            pikepdf.String("postamble"), packet(b'</xdp:xdp>', False),
        ])
        pdf.save(os.path.join(out, "xfa.pdf"))


def pypdf_fields(path):
    from pypdf import PdfReader
    reader = PdfReader(path)
    for name, f in reader.get_fields().items():
        print("%s\t%s\t%d" % (name, esc(f.get("/V", "")), int(f.get("/Ff", 0))))


def qpdf_fields(path):
    data = json.loads(subprocess.run(["qpdf", "--json", "--json-key=acroform", path],
                                     check=True, capture_output=True).stdout)
    for f in data["acroform"]["fields"]:
        value = f["value"]
        if isinstance(value, str) and value.startswith("u:"):
            value = value[2:]
        print("%s\t%s\t%d" % (f["fullname"], esc(value), f["fieldflags"]))


def xfa_packet(path, name):
    import pikepdf
    with pikepdf.open(path) as pdf:
        items = list(pdf.Root.AcroForm.XFA)
        for i in range(0, len(items), 2):
            if str(items[i]) == name:
                sys.stdout.buffer.write(items[i + 1].read_bytes())
                return
    sys.exit("no packet " + name)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "forms":
        forms(sys.argv[2])
    elif cmd == "xfa":
        xfa(sys.argv[2])
    elif cmd == "pypdf":
        pypdf_fields(sys.argv[2])
    elif cmd == "qpdfjson":
        qpdf_fields(sys.argv[2])
    elif cmd == "packet":
        xfa_packet(sys.argv[2], sys.argv[3])
