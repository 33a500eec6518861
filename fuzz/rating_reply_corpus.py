#!/usr/bin/python3
"""Seeds for the rating-reply fuzz target: the test replies of ratingmodel/tests/data and small
variants (a document type with and without an internal subset, text in CDATA, another
encoding, deeper nesting, premiums and limits written oddly). The first byte of each seed
chooses the line: even for auto, odd for home.

  rating_reply_corpus.py DIR
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "ratingmodel", "tests", "data")

AUTO = b"\x00"
HOME = b"\x01"

SMALL = [
    (AUTO, b'<?xml version="1.0"?><!DOCTYPE ACORD SYSTEM "acord.dtd"><ACORD><InsuranceSvc>'
           b'<PersAutoPolicyQuoteInq><PersPolicy><CurrentTermAmt>$1,234.50</CurrentTermAmt></PersPolicy>'
           b'</PersAutoPolicyQuoteInq></InsuranceSvc><RTRQuoteResponse><Status>Quoted</Status>'
           b'</RTRQuoteResponse></ACORD>'),
    (AUTO, b'<!DOCTYPE ACORD [<!ENTITY x "y">]><ACORD><InsuranceSvc/></ACORD>'),
    (AUTO, b'<ACORD><InsuranceSvc><PersAutoPolicyQuoteInq><MsgStatus id="S"><MsgStatusCd>Error</MsgStatusCd>'
           b'<ExtendedStatus><ExtendedStatusDesc><![CDATA[<!ENTITY a "b">]]></ExtendedStatusDesc>'
           b'</ExtendedStatus></MsgStatus><RemarkText IdRef="S">r</RemarkText></PersAutoPolicyQuoteInq>'
           b'</InsuranceSvc></ACORD>'),
    (HOME, b'<?xml version="1.0" encoding="windows-1252"?><ACORD><InsuranceSvc><HomePolicyQuoteInq>'
           b'<PersPolicy><QuoteInfo><Description>caf\xe9</Description></QuoteInfo></PersPolicy>'
           b'<HomeLineBusiness><Dwell><DwellRating><PremiumGroup>3.5</PremiumGroup></DwellRating>'
           b'<BldgProtection><FireProtectionClassCd>4Y</FireProtectionClassCd></BldgProtection>'
           b'<Coverage><CoverageCd>DWELL</CoverageCd><Limit><FormatInteger>300000</FormatInteger>'
           b'<LimitAppliesToCd>PerAcc</LimitAppliesToCd></Limit><CreditOrSurcharge><NumericValue>'
           b'<FormatModFactor>0.85</FormatModFactor></NumericValue></CreditOrSurcharge></Coverage></Dwell>'
           b'<Dwell/></HomeLineBusiness></HomePolicyQuoteInq></InsuranceSvc></ACORD>'),
    (HOME, b'<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy><QuoteInfo><Description>'
           + b"<a>" * 200 + b"deep" + b"</a>" * 200 +
           b'</Description></QuoteInfo></PersPolicy></HomePolicyQuoteInq></InsuranceSvc></ACORD>'),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0
    for name in sorted(os.listdir(DATA)):
        if not name.endswith(".xml"):
            continue
        with open(os.path.join(DATA, name), "rb") as f:
            body = f.read()
        for line in (AUTO, HOME):
            with open(os.path.join(out, "%s-%d" % (name, line[0])), "wb") as f:
                f.write(line + body)
            n += 1
    for i, (line, body) in enumerate(SMALL):
        with open(os.path.join(out, "small-%d.xml" % i), "wb") as f:
            f.write(line + body)
        n += 1
    print("%d seeds in %s" % (n, out))


if __name__ == "__main__":
    main()
