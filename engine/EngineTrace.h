// printf-style lines to the debug channel, formatted only when the channel is on.
#pragma once

void EngineTrace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
