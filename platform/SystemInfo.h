#pragma once
#include <cstddef>
#include <string>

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
// True when the open descriptor Fd is a terminal.
bool IsTerminal(int Fd);
