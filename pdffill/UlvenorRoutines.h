#pragma once
// The routine behind the library's one export (declared in pdffill/UlvenorExports.h).
#include "pdffill/UlvenorExports.h"

#include <exception>
#include <string>

// The class name of an error as the host is told it ("EFieldNotFound").
std::string UlvenorErrorClassName(const std::exception& error);
