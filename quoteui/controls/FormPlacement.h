#pragma once
// Where a form's window was and how large, kept in the preferences INI file under the
// form's section, restored when the form is shown and stored when it goes.
#include <string>

class QWidget;

// A bare INI name (no folder) lands in the per-user company folder (created when missing);
// a name with a folder stays where it is named.
std::string PerUserIniFileName(const std::string& Name);

struct TFormPlacementData {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Maximized = false;
};

class TFormPlacement {
public:
    std::string IniFileName;  // through PerUserIniFileName
    std::string IniSection;
    bool Active = false;

    // False when the file holds no usable placement (or the placement is not active).
    bool ReadPlacement(TFormPlacementData& Data) const;
    void WritePlacement(const TFormPlacementData& Data) const;

    // Widget side (quoteui_forms): move and size the window, or store where it is.
    void RestoreFormPlacement(QWidget* Form) const;
    void SaveFormPlacement(const QWidget* Form) const;
};
