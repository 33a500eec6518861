#include "platform/QtProgram.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "platform/ProgramOptions.h"

void StartQtProgram(const std::string& DisplayName, const std::string& DesktopId) {
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(DisplayName));
    QCoreApplication::setApplicationVersion(QString::fromStdString(SuiteVersion()));
    QGuiApplication::setDesktopFileName(QString::fromStdString(DesktopId));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QString(":/icons/%1-%2.png").arg(QString::fromStdString(DesktopId)).arg(size);
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}
