#pragma once
// The suite's log writer. Lines are kept in memory and written to a text file when asked,
// every FlushInterval lines, and when the logger is destroyed. A new log begins with a
// block describing the machine and the user ("[MachineInfo]" ... "[Log]"); each entry is
// "yyyy-mm-dd hh:nn:ss.zzz text". Files are UTF-8 with CR LF line ends.
//
// Saving without Append replaces the file with the whole buffer (atomically); with Append
// each save adds only the lines that no earlier save of this logger has written.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TLoggerObj {
public:
    TLoggerObj();
    virtual ~TLoggerObj();  // saves the buffer; a failure there is dropped
    TLoggerObj(const TLoggerObj&) = delete;
    TLoggerObj& operator=(const TLoggerObj&) = delete;

    // The program's path with its extension replaced by ".log".
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    bool IncludeTimeStamp() const { return FTimeStamp; }
    void SetIncludeTimeStamp(bool Value) { FTimeStamp = Value; }
    bool IncludeMachineInfo() const { return FMachineInfo; }
    void SetIncludeMachineInfo(bool Value) { FMachineInfo = Value; }
    // The temporary folder (with its trailing separator) and the Windows folder (without).
    const std::string& TempDir() const { return FTempDir; }
    void SetTempDir(const std::string& Value) { FTempDir = Value; }
    const std::string& WinDir() const { return FWinDir; }
    void SetWinDir(const std::string& Value) { FWinDir = Value; }
    // Lines after which the buffer is saved (0: only on request); writing it restarts the count.
    int FlushInterval() const { return FFlushInterval; }
    void SetFlushInterval(int Value) {
        FFlushInterval = Value;
        FLinesWritten = 0;
    }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool Append() const { return FAppend; }
    void SetAppend(bool Value) { FAppend = Value; }
    bool DenyConsoleWrite() const { return fDenyConsoleWrite; }
    void SetDenyConsoleWrite(bool Value) { fDenyConsoleWrite = Value; }
    bool DenyDiskWrite() const { return fDenyDiskWrite; }
    void SetDenyDiskWrite(bool Value) { fDenyDiskWrite = Value; }

    // Adds one line: the machine block first when the log starts, then the text with its
    // time stamp (an empty text as an empty line).
    void AddToLog(const std::string& sStr);
    // Adds the lines as they are, after emptying the buffer unless bAppend.
    void AddToLog(const std::vector<std::string>& oStrings, bool bAppend);
    // Copies the buffer, after emptying the list unless bAppend.
    void LogToStrings(std::vector<std::string>* oStrings, bool bAppend) const;
    void ClearLog();
    // Writes the buffer. A file that cannot be created (a missing folder) is passed over
    // quietly and the lines stay for the next save; other failures raise.
    void SaveToDisk();

private:
    void AddLine(const std::string& Line);
    void CountLines(int Count);
    void AddMachineInfo();

    std::string FFileName;
    bool FTimeStamp = true;
    bool FMachineInfo = true;
    std::vector<std::string> FLogList;
    std::string FTempDir;
    std::string FWinDir;
    int FFlushInterval = 0;
    int FLinesWritten = 0;
    bool FEnabled = true;
    bool FAppend = false;
    bool fDenyConsoleWrite = true;
    bool fDenyDiskWrite = false;
    size_t FLinesSaved = 0;  // buffer lines an appending save has already written
};

// A logger reference that may be empty: every call through an empty one does nothing, so
// code can log through a logger its module never created.
class TLoggerRef {
public:
    TLoggerRef(TLoggerObj* Logger = nullptr) : FLogger(Logger) {}
    TLoggerObj* Get() const { return FLogger; }
    explicit operator bool() const { return FLogger != nullptr; }

    void AddToLog(const std::string& sStr) const;
    void AddToLog(const std::vector<std::string>& oStrings, bool bAppend) const;
    void LogToStrings(std::vector<std::string>* oStrings, bool bAppend) const;
    void ClearLog() const;
    void SaveToDisk() const;
    void SetFileName(const std::string& Value) const;
    void SetIncludeTimeStamp(bool Value) const;
    void SetIncludeMachineInfo(bool Value) const;
    void SetTempDir(const std::string& Value) const;
    void SetWinDir(const std::string& Value) const;
    void SetFlushInterval(int Value) const;
    void SetEnabled(bool Value) const;
    void SetAppend(bool Value) const;
    void SetDenyConsoleWrite(bool Value) const;
    void SetDenyDiskWrite(bool Value) const;

protected:
    TLoggerObj* FLogger;
};

// The process-wide logger: empty until a module creates it; freed (and so saved) at exit.
class TGlobalLogger : public TLoggerRef {
public:
    TGlobalLogger() = default;
    ~TGlobalLogger();
    TGlobalLogger(const TGlobalLogger&) = delete;
    TGlobalLogger& operator=(const TGlobalLogger&) = delete;
    // Creates the logger (freeing one that exists) and answers it.
    TLoggerObj* Create();
    void Free();

private:
    std::unique_ptr<TLoggerObj> FOwned;
};

extern TGlobalLogger GlobalLogger;
