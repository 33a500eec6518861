/*
 * Reads a table file's field descriptors from its header alone and turns each into a TFieldInfo.
 * The name goes from code page 1252 to UTF-8, and places are numbered from 1. The engine handle
 * closes when fd leaves scope. An open that fails or a header read below zero raises ECBDBError
 * naming the file as the caller gave it.
 */
#include "tables/TableHeader.h"

#include "engine/Dbf.h"
#include "engine/FileIo.h"
#include "platform/HeldFile.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

std::vector<TFieldInfo> ReadTableFieldList(const std::string& FileName) {
    const std::string file = LocatePath(FileName);
    // The engine's own open: no link followed, and a pipe or device planted at the name is
    // refused without blocking.
    engine::FileHandle fd(engine::openFile(file, kOpenRead));
    if (!fd.isOpen()) throw ECBDBError("Cannot open table " + FileName);
    engine::DbfHeader header;
    if (engine::readDbfHeader(fd.get(), header) < 0)
        throw ECBDBError("The table " + FileName + " has a damaged header");
    std::vector<TFieldInfo> fields;
    fields.reserve(header.layout.fieldCount());
    for (std::size_t i = 0; i < header.layout.fieldCount(); ++i) {
        const engine::FieldDesc& d = header.layout.field(i);
        TFieldInfo f;
        f.FName = Cp1252ToUtf8(d.name);
        f.FType = d.type;
        f.FLen = static_cast<int>(d.length);
        f.FDec = static_cast<int>(d.decimals);
        // Places are 1-based: the third descriptor (i = 2) gets FLoc 3.
        f.FLoc = static_cast<int>(i) + 1;
        fields.push_back(std::move(f));
    }
    return fields;
}
