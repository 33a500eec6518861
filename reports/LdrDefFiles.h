#pragma once
// What the report definitions read from files, kept for the life of the process while each
// file stays as it was: every report a program makes (the agency snapshot makes fourteen at
// once) loads the same definition files and table headers, and finding, opening, reading
// and parsing them each time cost more than some of the runs themselves. A kept copy is used
// only after one stat of the file (and of its folder when the name was found ignoring case)
// shows it unchanged, and only when its last change came well before it was read, so a change
// within the file system's timestamp granularity can never hide behind an equal stamp.
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <pugixml.hpp>

class TFieldInfo;

// A parsed XML file; Root is its document element, read only (shared between reports).
struct TLdrXmlFile {
    std::string Located;  // the file as found, letter case resolved
    pugi::xml_node Root;
    std::shared_ptr<const void> Owner;  // keeps the document alive

    // What its one reader makes of the file (a table's field items), made on first use and
    // kept with it: a changed file is read again and makes it anew.
    template <class T, class Make>
    std::shared_ptr<const T> Derived(Make MakeIt) const {
        std::lock_guard<std::mutex> lock(FDerivedGuard);
        // Another reader's kind is made afresh each time, never mistaken for this one.
        if (FDerived && FDerivedKind != &typeid(T)) return std::make_shared<const T>(MakeIt());
        if (!FDerived) {
            FDerived = std::make_shared<const T>(MakeIt());
            FDerivedKind = &typeid(T);
        }
        return std::static_pointer_cast<const T>(FDerived);
    }

private:
    mutable std::mutex FDerivedGuard;
    mutable std::shared_ptr<const void> FDerived;
    mutable const std::type_info* FDerivedKind = nullptr;
};

// The file Path names (letter case ignored, as LocatePath finds it), parsed; null when there
// is no such regular file. Parse errors propagate as TkvyXMLDocument::LoadFile raises them.
std::shared_ptr<const TLdrXmlFile> LdrXmlFile(const std::string& Path);

// The table file Path names (letter case ignored); false when there is no such regular file.
// Columns (when not null): its fields as ReadTableFieldList reads them, kept as long as the
// file is unchanged; ECBDBError as ReadTableFieldList raises it.
bool LdrTableFile(const std::string& Path, std::string& Located,
                  std::shared_ptr<const std::vector<TFieldInfo>>* Columns);
