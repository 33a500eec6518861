#pragma once
// The two programs built on the product's application object share one code base; which of
// them runs is a value chosen at run time and handed to the objects whose keys or steps
// differ between them.
enum class TTsProgram {
    Conversion,   // the old auto database conversion
    Maintenance,  // the table maintenance program
};
