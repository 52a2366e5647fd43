// The names the window gives what plays, shown in the play information and used for
// snapshots: the on-demand file's folder and the local course, and the play information's
// "<label><name>".
#pragma once

#include <cstddef>

// The on-demand file's folder name: what lies between the last two separators ('/' or '\\')
// at position 1 or later (from position 1 up to a single one); the name without a leading
// separator when there is none. Into pOut (nOutSize bytes).
void FolderOfFile(const char* pFileName, char* pOut, std::size_t nOutSize);

// The local course as shown: what follows the first separator at position 1 or later; the
// path without a leading separator when there is none.
const char* CourseOfPath(const char* pPath);

// The play information "<label><name>" in 256 bytes; a name that does not fit is cut at a
// character boundary, so the text still converts.
void FormatInfo(char (&szInfo)[256], const char* pLabel, const char* pName);
