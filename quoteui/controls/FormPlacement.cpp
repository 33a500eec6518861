/*
 * Keeps a form's left, top, width, height and maximized flag in an INI file section. A bare file
 * name is resolved into the company's per-user folder, while a name holding either slash is used
 * as given. Both reading and writing do nothing when placement is inactive or when the file or
 * section name is empty.
 */
#include "quoteui/controls/FormPlacement.h"

#include "foundation/KVY_General.h"
#include "platform/IniFile.h"

std::string PerUserIniFileName(const std::string& Name) {
    if (Name.empty()) return Name;
    if (Name.find('/') != std::string::npos || Name.find('\\') != std::string::npos) return Name;
    return GetCompanyAppDataFolder() + Name;
}

bool TFormPlacement::ReadPlacement(TFormPlacementData& Data) const {
    if (!Active || IniFileName.empty() || IniSection.empty()) return false;
    TIniFile ini(PerUserIniFileName(IniFileName));
    // Both size keys must exist; a missing Left or Top reads as 0.
    if (!ini.ValueExists(IniSection, "Width") || !ini.ValueExists(IniSection, "Height")) return false;
    TFormPlacementData d;
    d.Left = ini.ReadInteger(IniSection, "Left", 0);
    d.Top = ini.ReadInteger(IniSection, "Top", 0);
    d.Width = ini.ReadInteger(IniSection, "Width", 0);
    d.Height = ini.ReadInteger(IniSection, "Height", 0);
    d.Maximized = ini.ReadBool(IniSection, "Maximized", false);
    // A zero or negative size counts as no placement, and Data is left unchanged.
    if (d.Width <= 0 || d.Height <= 0) return false;
    Data = d;
    return true;
}

void TFormPlacement::WritePlacement(const TFormPlacementData& Data) const {
    if (!Active || IniFileName.empty() || IniSection.empty()) return;
    TIniFile ini(PerUserIniFileName(IniFileName));
    ini.WriteInteger(IniSection, "Left", Data.Left);
    ini.WriteInteger(IniSection, "Top", Data.Top);
    ini.WriteInteger(IniSection, "Width", Data.Width);
    ini.WriteInteger(IniSection, "Height", Data.Height);
    ini.WriteBool(IniSection, "Maximized", Data.Maximized);
}
