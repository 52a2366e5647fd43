// What the program says about itself when asked on the command line: its usage and its version.
#pragma once

#include <cstdio>

// When pArg is exactly "--help" or "--version", writes the usage or the version (the one the
// about box shows) to pOut and returns true; otherwise writes nothing and returns false.
bool PrintProgramInfo(const char* pArg, std::FILE* pOut);
