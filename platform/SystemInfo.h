#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>

// The login name of the user running the process.
std::string UserName();
// The host name of the machine (without domain part).
std::string MachineName();
// The user's domain: $USERDOMAIN when set, else the machine name (as on a machine that
// belongs to no domain).
std::string UserDomain();

// Fills Into with Size bytes from the system's random source: false, with errno set, when it
// gives fewer.
bool RandomBytes(void* Into, std::size_t Size);

// This process's id.
int ProcessId();
// The account this process acts as: the owner of what it creates, and whose files it may change.
uid_t EffectiveUserId();
// True when the open descriptor Fd is a terminal.
bool IsTerminal(int Fd);
