#!/usr/bin/python3
"""Two hostile forms for the reader's limits, made at test time.

  pdf_bombs.py streams DIR   streams.pdf (about 200 KB): a form whose XFA template and
                             datasets packets each inflate to about 100 MB
  pdf_bombs.py objstm DIR    objstm.pdf (about 2 MB): object streams whose objects are arrays
                             of millions of small numbers (160 million in all)
"""
import os
import sys
import zlib


def streams(out):
    import pikepdf
    from reportlab.pdfgen import canvas
    base = os.path.join(out, "streams-base.pdf")
    c = canvas.Canvas(base)
    c.acroForm.textfield(name="ClientName", x=72, y=700, width=200, height=20, value="Jane Doe")
    c.showPage()
    c.save()
    def deflated(head, tail):
        # 100 MB of blanks between head and tail, compressed piece by piece.
        z = zlib.compressobj(9)
        parts = [z.compress(head)]
        blanks = b" " * (1 << 20)
        parts += [z.compress(blanks) for _ in range(100)]
        parts += [z.compress(tail), z.flush()]
        return b"".join(parts)
    template = deflated(b'<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1">',
                        b'<field name="ClientName" access="readOnly"/></subform></template>')
    datasets = deflated(b'<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>',
                        b'<ClientName>Jane Doe</ClientName></form1></xfa:data></xfa:datasets>')
    with pikepdf.open(base) as pdf:
        def packet(data):
            s = pikepdf.Stream(pdf, data)
            s.Filter = pikepdf.Name.FlateDecode
            return s
        pdf.Root.AcroForm.XFA = pikepdf.Array([pikepdf.String("template"), packet(template),
                                               pikepdf.String("datasets"), packet(datasets)])
        pdf.save(os.path.join(out, "streams.pdf"), compress_streams=False)
    os.remove(base)


def objstm(out):
    # Written by hand: a catalog, one page, object streams whose only object is an array of
    # four million small numbers (8 MB each, inflated), all listed in a cross-reference
    # stream, and an image stream of random bytes (never decoded) that brings the file to
    # about 2 MB.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}
    body = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n, text in objects.items():
        offsets[n] = len(body)
        body += b"%d 0 obj\n" % n + text + b"\nendobj\n"
    image = os.urandom(1200000)
    offsets[4] = len(body)
    body += (b"4 0 obj\n<< /Type /XObject /Subtype /Image /Width 1000 /Height 600 /ColorSpace /DeviceRGB "
             b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(image) + image +
             b"\nendstream\nendobj\n")
    item = b"[" + b"1 2 3 4 5 6 7 8 9 0 " * 400000 + b"]"
    compressed = {}
    number = 5
    for k in range(40):
        stream_number, member = number, number + 1
        number += 2
        head = b"%d 0 " % member
        data = zlib.compress(head + item, 9)
        offsets[stream_number] = len(body)
        body += (b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                 % (stream_number, len(head), len(data)) + data + b"\nendstream\nendobj\n")
        compressed[member] = stream_number
    xref_number = number
    size = xref_number + 1
    xref_offset = len(body)
    rows = bytearray()
    for n in range(size):
        if n in offsets:
            rows += bytes([1]) + offsets[n].to_bytes(4, "big") + (0).to_bytes(2, "big")
        elif n in compressed:
            rows += bytes([2]) + compressed[n].to_bytes(4, "big") + (0).to_bytes(2, "big")
        elif n == xref_number:
            rows += bytes([1]) + xref_offset.to_bytes(4, "big") + (0).to_bytes(2, "big")
        else:
            rows += bytes([0]) + (0).to_bytes(4, "big") + (65535).to_bytes(2, "big")
    body += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n"
             % (xref_number, size, len(rows)) + rows + b"\nendstream\nendobj\n")
    body += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    with open(os.path.join(out, "objstm.pdf"), "wb") as f:
        f.write(body)


if __name__ == "__main__":
    {"streams": streams, "objstm": objstm}[sys.argv[1]](sys.argv[2])
