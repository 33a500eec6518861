#pragma once
// The XFA packets of a form (the AcroForm's /XFA array of named XML packets). A change of a
// field's value or read-only state through the form is carried into the "datasets" packet
// (the data) or the "template" packet (the field definitions), so that a viewer working from
// the XFA shows the same form. Each packet is parsed on its own and written back with
// nothing but the changed node altered.
#include "pdffill/PDFExceptions.h"
#include "pdffill/PDFObjects.h"

#include <string>

// A packet that is not well-formed XML.
class EXFAParseError : public EPDFException {
public:
    using EPDFException::EPDFException;
};

// The last component of a full field name, without an index in brackets ("form1[0].Name[0]"
// gives "Name").
std::string XFAShortName(const std::string& fullName);

// The packet text with the target-th data node of that name set to the value (a button's
// "Off" is written as 0). Raises EXFAParseError.
std::string XFASetDataValue(const std::string& packet, const std::string& shortName, const std::string& value,
                            int target, bool isButton);
// The packet text with the access attribute of the field or exclusion group at the target
// position set to "readOnly" or "open". Raises EXFAParseError.
std::string XFASetTemplateAccess(const std::string& packet, const std::string& shortName, bool readOnly, int target);

// The same on a document's packets. Nothing happens without /XFA or without the packet; an
// /XFA that is one stream raises EUnexpectedObjectError. The packet stream is written back
// deflated when it came filtered (/Filter /FlateDecode, /DecodeParms removed), as plain text
// when it came so; /Length is updated.
void XFAUpdateDatasets(TpfPDFObjectStore& store, TpfPDFDictObject* acroForm, const std::string& shortName,
                       const std::string& value, int dataPosition, bool isButton);
void XFAUpdateTemplate(TpfPDFObjectStore& store, TpfPDFDictObject* acroForm, const std::string& shortName,
                       bool readOnly, int position);
