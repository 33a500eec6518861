/*
 * Both tests take the engine's open byte through tryLock: exclusively to be alone, shared to be
 * held open.
 */
#include "tables/CbFileLocks.h"

#include "engine/Locks.h"

bool TryTakeTableFileAlone(int Fd) { return engine::tryLock(Fd, engine::kOpenByte, 1, true) == engine::LockResult::Ok; }

bool HoldTableFileOpen(int Fd) { return engine::tryLock(Fd, engine::kOpenByte, 1, false) == engine::LockResult::Ok; }
