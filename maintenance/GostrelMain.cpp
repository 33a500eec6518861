// Gostrel: the table maintenance program. Its one window offers a copy of the data folder,
// then repairs, de-duplicates, packs and reindexes the saved-quote tables; every task makes
// the daily rolling backup first through the backup library when that library is installed.
#include <QApplication>

#include "maintenance/EditTSTables.h"
#include "maintenance/GostrelTasks.h"
#include "platform/QtMessageService.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    RegisterQtMessageService();
    gostrel::InstallRollingBackup();
    TfrmGostrel window;
    window.show();
    return qapp.exec();
}
