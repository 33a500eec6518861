// Fenwark: moves the customers of the old auto rating program into the saved-quote
// database. A run first removes an earlier run's imports when the user wants the import
// repeated, then converts, resuming after the last customer saved.
#include <QApplication>

#include "conversion/CleanDatabaseU.h"
#include "conversion/ConvertDatabaseU.h"
#include "conversion/FmLoadingU.h"
#include "conversion/FmProgressU.h"
#include "platform/QtMessageService.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    RegisterQtMessageService();
    TFmLoading splash;
    const auto makeApp = conversion::ProductAppFactory();
    bool convert = false;
    {
        TFmProgressCleanup cleanup;
        convert = CleanDatabase(splash, cleanup, makeApp);
    }
    if (convert) {
        TFmProgressConvert progress;
        ConvertDatabase(splash, progress, makeApp);
    }
    return 0;
}
