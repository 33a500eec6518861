// The engine instance: its settings and the tables it holds open.
#include "engine/Handles.h"

using namespace engine::detail;

CODE4* code4initP() { return new CODE4(); }

// Tables close from the back, and the first error code is kept. The loop ends only if closeData
// takes each table out of cb->tables.
int code4initUndo(CODE4* cb) {
    if (!cb) return e4parm;
    int rc = 0;
    while (!cb->tables.empty()) {
        int r = closeData(cb->tables.back().get(), true);
        if (r < 0 && rc == 0) rc = r;
    }
    delete cb;
    return rc;
}

// Sets the new error code and returns the one it replaces.
int code4errorCode(CODE4* cb, int newCode) {
    if (!cb) return e4parm;
    int old = cb->errorCode;
    cb->errorCode = newCode;
    return old;
}

int error4exitTest(CODE4* cb) { return cb ? cb->errorCode : e4parm; }

namespace {
// A shared setter through a pointer to member. It returns the old value and changes it only for a
// non-negative value, so -1 just reads the setting.
int setting(CODE4* cb, int CODE4::*member, int value) {
    if (!cb) return e4parm;
    int old = cb->*member;
    if (value >= 0) cb->*member = value;
    return old;
}
}  // namespace

int code4singleOpen(CODE4* cb, int v) { return setting(cb, &CODE4::singleOpen, v); }
int code4lockAttempts(CODE4* cb, int v) {
    int old = setting(cb, &CODE4::lockAttempts, v);
    if (cb && v >= 0) {
        // Raised to at least 1, then configureMdx runs on each open table.
        if (cb->lockAttempts < 1) cb->lockAttempts = 1;
        for (const auto& d : cb->tables) configureMdx(d.get());
    }
    return old;
}
// Values above 2 become 2, and negative values still only read.
int code4accessMode(CODE4* cb, int v) { return setting(cb, &CODE4::accessMode, v > 2 ? 2 : v); }
int code4autoOpen(CODE4* cb, int v) { return setting(cb, &CODE4::autoOpen, v); }
int code4readOnly(CODE4* cb, int v) { return setting(cb, &CODE4::readOnly, v); }
int code4safety(CODE4* cb, int v) { return setting(cb, &CODE4::safety, v); }
int code4fileFlush(CODE4* cb, int v) {
    int old = setting(cb, &CODE4::fileFlush, v);
    // A real change reaches the open tables through configureMdx, as with lockAttempts.
    if (cb && v >= 0)
        for (const auto& d : cb->tables) configureMdx(d.get());
    return old;
}
int code4errOff(CODE4* cb, int v) { return setting(cb, &CODE4::errOff, v); }
int code4errOpen(CODE4* cb, int v) { return setting(cb, &CODE4::errOpen, v); }
int code4errTagName(CODE4* cb, int v) { return setting(cb, &CODE4::errTagName, v); }
// Reads are buffered the same way whatever these say (see readRecord), so these switches
// never change what a read returns.
int code4optStart(CODE4* cb) { return cb ? (cb->optimize = 1, 0) : e4parm; }
int code4optSuspend(CODE4* cb) { return cb ? (cb->optimize = 0, 0) : e4parm; }
int code4optAll(CODE4* cb, int v) { return setting(cb, &CODE4::optAll, v); }
// Both lock calls succeed for any non-null cb and change nothing.
int code4lock(CODE4* cb) { return cb ? 0 : e4parm; }
int code4unlock(CODE4* cb) {
    if (!cb) return e4parm;
    int rc = 0;
    // Every table is unlocked even after an error, and the first nonzero result is returned.
    for (const auto& d : cb->tables) {
        int r = d4unlock(d.get());
        if (r != 0 && rc == 0) rc = r;
    }
    return rc;
}
int code4lockClear(CODE4* cb) { return cb ? 0 : e4parm; }
