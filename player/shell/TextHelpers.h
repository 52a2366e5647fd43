// The text helpers the whole program uses: narrow (UTF-8) and wide text conversion into
// caller buffers, and printf-style traces to the debug channel.
#pragma once

// Converts NUL-terminated wide text into pOut as NUL-terminated UTF-8. When the result with
// its terminator needs more than iCapacity bytes, returns false and leaves pOut unchanged.
bool WideToNarrow(const wchar_t* pIn, char* pOut, int iCapacity);

// The reverse: iCapacity counts wide characters, terminator included; same refusal rule.
bool NarrowToWide(const char* pIn, wchar_t* pOut, int iCapacity);

// Formats with printf rules (at most 10239 bytes) and writes the text to the debug channel;
// nothing goes to the log file.
void DebugTrace(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
