#!/usr/bin/python3
"""A 100-page form with 500 text fields (5 a page), made by reportlab: pdf_bench_fixture.py OUT.pdf"""
import sys

from reportlab.pdfgen import canvas

c = canvas.Canvas(sys.argv[1])
form = c.acroForm
for page in range(100):
    c.drawString(72, 760, "Quote page %d" % (page + 1))
    for i in range(5):
        form.textfield(name="F%03d_%d" % (page, i), tooltip="Field %d" % i, x=72, y=700 - 60 * i,
                       width=240, height=20, value="value %d.%d" % (page, i))
    c.showPage()
c.save()
