/*
 * Runs one of the suite's own programs from ProgramFolder() and spins a local QEventLoop until it
 * ends or fails to start. The result is then read back from the QProcess.
 */
#include "platform/OwnProgram.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>

#include "platform/FixedFolders.h"

TOwnProgramRun RunOwnProgram(const std::string& Name, const std::vector<std::string>& Args) {
    TOwnProgramRun run;
    const QString program = QString::fromStdString(ProgramFolder() + Name);
    QStringList args;
    for (const std::string& a : Args) args << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    // Other process errors, such as a crash, are followed by finished, which ends the loop.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError Failed) {
        if (Failed == QProcess::FailedToStart) loop.quit();
    });
    process.start(program, args);
    // When the start has already failed, the FailedToStart signal may have come before exec, and
    // exec would then wait forever.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart) loop.exec();
    if (process.error() == QProcess::FailedToStart) {
        run.StartError = process.errorString().toStdString();
        return run;
    }
    run.Started = true;
    run.Normal = process.exitStatus() == QProcess::NormalExit;
    run.ExitCode = process.exitCode();
    // Only standard error is collected, because SeparateChannels keeps standard output apart. It
    // is decoded from the local 8-bit encoding.
    run.Said = QString::fromLocal8Bit(process.readAllStandardError()).toStdString();
    return run;
}
