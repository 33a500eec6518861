/*
 * Buffers log lines in memory and writes them to a file. Each line goes into FLogList; a flush
 * interval, an explicit SaveToDisk or the destructor writes it out. FLinesSaved counts the
 * buffered lines already in the file, so append mode writes only newer ones while replace mode
 * rewrites the whole buffer. A machine-info block opens a new log. TLoggerRef forwards each call
 * only while it holds a logger, and TGlobalLogger owns the logger it creates.
 */
#include "foundation/KVY_LoggerObj.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/SystemInfo.h"

TGlobalLogger GlobalLogger;

namespace {

// The program's path with its extension replaced by ".log".
std::string DefaultLogName() {
    std::string program = ProgramFile();
    std::string ext = ExtractFileExt(program);
    // Example: "/opt/x/run.bin" gives "/opt/x/run.log"; a program without an extension gains
    // ".log".
    return program.substr(0, program.size() - ext.size()) + ".log";
}

// "yyyy-mm-dd hh:nn:ss.zzz" of the current local time.
std::string TimeStamp() { return FormatDateTime("yyyy-mm-dd hh\":\"nn\":\"ss.zzz", Now()); }

void WriteAllTo(TOwnedFd Fd, const std::string& Bytes, const std::string& FileName) {
    if (!WriteAll(Fd.Get(), Bytes)) {
        // errno is saved before Reset closes the descriptor, since closing may overwrite it.
        const int err = errno;
        Fd.Reset();
        throw Exception("Error writing file \"" + FileName + "\". " + std::strerror(err));
    }
    // Closing can still report a write error, so its result is checked too.
    if (!Fd.Close()) throw Exception("Error writing file \"" + FileName + "\". " + std::strerror(errno));
}

}  // namespace

TLoggerObj::TLoggerObj()
    : FFileName(DefaultLogName()), FTempDir(TempFolder()), FWinDir(ExcludeTrailingPathDelimiter(WindowsFolder())) {}

TLoggerObj::~TLoggerObj() {
    try {
        SaveToDisk();
    } catch (...) {
        // Nothing may leave a destructor; the lines are lost with the logger.
    }
}

void TLoggerObj::AddLine(const std::string& Line) {
    FLogList.push_back(Line);
    CountLines(1);
}

void TLoggerObj::CountLines(int Count) {
    // An interval of zero or less turns automatic saving off; with 10, each tenth counted line
    // saves and restarts the count.
    if (FFlushInterval <= 0) return;
    FLinesWritten += Count;
    if (FLinesWritten >= FFlushInterval) {
        FLinesWritten = 0;
        SaveToDisk();
    }
}

void TLoggerObj::AddMachineInfo() {
    // The guard restores FTimeStamp even when a step throws, so the block carries no time stamps
    // yet the caller's setting survives.
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{FTimeStamp, FTimeStamp};
    FTimeStamp = false;
    FLogList.push_back("");  // straight into the buffer, so the block does not start itself again
    AddToLog("[MachineInfo]");
    AddToLog("---< MachineInfo >---");
    std::string program = ProgramFile();
    // Index 2 picks "FileVersion" from VersionKeyNames.
    std::string version = GetVersionInfoString(program, 2);
    if (version.empty()) version = "UnknownVersion";
    std::string domain, computer, user;
    // A failing lookup leaves the names after it empty; the Unnamed placeholders below fill them.
    try {
        domain = UserDomain();
        computer = MachineName();
        user = UserName();
    } catch (...) {
        AddToLog("Network information not available.");
    }
    if (domain.empty()) domain = "UnnamedDomain";
    if (computer.empty()) computer = "UnnamedComputer";
    if (user.empty()) user = "UnnamedUser";
    AddToLog("Application=" + program);
    AddToLog("ApplicationVersion=" + version);
    AddToLog("UserDomain=" + domain);
    AddToLog("ComputerName=" + computer);
    AddToLog("UserName=" + user);
    AddToLog("WinDir=" + FWinDir);
    AddToLog("TempDir=" + FTempDir);
    AddToLog("---< MachineInfo >---\r\n");
    AddToLog("[Log]");
}

void TLoggerObj::AddToLog(const std::string& sStr) {
    if (!FEnabled) return;
    // The block is written only into an empty buffer, and in append mode only when the file does
    // not exist yet, so appending to an existing log never repeats it.
    if (FLogList.empty() && FMachineInfo && (!FAppend || !FileExists(LocatePath(FFileName)))) AddMachineInfo();
    if (!sStr.empty() && FTimeStamp)
        AddLine(TimeStamp() + " " + sStr);
    else
        AddLine(sStr);
}

void TLoggerObj::AddToLog(const std::vector<std::string>& oStrings, bool bAppend) {
    if (!FEnabled) return;
    // These lines are taken as given: no machine-info block and no time stamps.
    if (!bAppend) ClearLog();
    FLogList.insert(FLogList.end(), oStrings.begin(), oStrings.end());
    CountLines(static_cast<int>(oStrings.size()));
}

void TLoggerObj::LogToStrings(std::vector<std::string>* oStrings, bool bAppend) const {
    if (oStrings == nullptr) return;
    if (!bAppend) oStrings->clear();
    oStrings->insert(oStrings->end(), FLogList.begin(), FLogList.end());
}

void TLoggerObj::ClearLog() {
    FLogList.clear();
    // With FLinesSaved at zero, the next append-mode save writes every buffered line again.
    FLinesSaved = 0;
}

void TLoggerObj::SaveToDisk() {
    if (fDenyDiskWrite || FFileName.empty() || !FEnabled || FLogList.empty()) return;
    std::string path = LocatePath(FFileName);
    // Example: 5 lines saved and 8 buffered makes an append write the last three, while replace
    // mode writes all 8; min keeps the start inside the buffer.
    size_t from = FAppend ? std::min(FLinesSaved, FLogList.size()) : 0;
    std::string bytes;
    for (size_t i = from; i < FLogList.size(); ++i) bytes += FLogList[i] + "\r\n";
    try {
        if (FAppend) {
            // The log may sit in a folder that others write: a link in its place is refused,
            // never followed.
            std::string why;
            TOwnedFd fd(OpenForAppend(path, &why));
            if (!fd.Valid()) throw Exception(why);
            WriteAllTo(std::move(fd), bytes, FFileName);
        } else {
            WriteFileReplacing(path, bytes);
        }
        FLinesSaved = FLogList.size();
    } catch (const Exception& e) {
        // Only a file that cannot be created is passed over; FLinesSaved keeps its old value, so
        // the next save retries those lines. Every other error propagates.
        if (std::string(e.what()).find("Cannot create file") == std::string::npos) throw;
    }
}

// ---------------------------------------------------------------- null-safe reference

void TLoggerRef::AddToLog(const std::string& sStr) const {
    // Each forwarder below does nothing while FLogger is null.
    if (FLogger) FLogger->AddToLog(sStr);
}
void TLoggerRef::AddToLog(const std::vector<std::string>& oStrings, bool bAppend) const {
    if (FLogger) FLogger->AddToLog(oStrings, bAppend);
}
void TLoggerRef::LogToStrings(std::vector<std::string>* oStrings, bool bAppend) const {
    if (FLogger) FLogger->LogToStrings(oStrings, bAppend);
}
void TLoggerRef::ClearLog() const {
    if (FLogger) FLogger->ClearLog();
}
void TLoggerRef::SaveToDisk() const {
    if (FLogger) FLogger->SaveToDisk();
}
void TLoggerRef::SetFileName(const std::string& Value) const {
    if (FLogger) FLogger->SetFileName(Value);
}
void TLoggerRef::SetIncludeTimeStamp(bool Value) const {
    if (FLogger) FLogger->SetIncludeTimeStamp(Value);
}
void TLoggerRef::SetIncludeMachineInfo(bool Value) const {
    if (FLogger) FLogger->SetIncludeMachineInfo(Value);
}
void TLoggerRef::SetTempDir(const std::string& Value) const {
    if (FLogger) FLogger->SetTempDir(Value);
}
void TLoggerRef::SetWinDir(const std::string& Value) const {
    if (FLogger) FLogger->SetWinDir(Value);
}
void TLoggerRef::SetFlushInterval(int Value) const {
    if (FLogger) FLogger->SetFlushInterval(Value);
}
void TLoggerRef::SetEnabled(bool Value) const {
    if (FLogger) FLogger->SetEnabled(Value);
}
void TLoggerRef::SetAppend(bool Value) const {
    if (FLogger) FLogger->SetAppend(Value);
}
void TLoggerRef::SetDenyConsoleWrite(bool Value) const {
    if (FLogger) FLogger->SetDenyConsoleWrite(Value);
}
void TLoggerRef::SetDenyDiskWrite(bool Value) const {
    if (FLogger) FLogger->SetDenyDiskWrite(Value);
}

TGlobalLogger::~TGlobalLogger() { Free(); }

TLoggerObj* TGlobalLogger::Create() {
    // Free destroys the previous logger, whose destructor saves its remaining lines, before the
    // new one takes its place.
    Free();
    FOwned = std::make_unique<TLoggerObj>();
    FLogger = FOwned.get();
    return FLogger;
}

void TGlobalLogger::Free() {
    // FLogger is cleared first, so it never points at a logger being destroyed.
    FLogger = nullptr;
    FOwned.reset();
}
