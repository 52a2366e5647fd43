// Links that carry a command: the player's URL scheme, with which a web page starts it through
// the desktop, and the file: URI a desktop hands over for a course's marker file.
#pragma once

#include <string>

// Decodes a start's first argument when it is a link, before the command text is built:
// "corvisto:" followed by the percent-encoded command string ("corvisto://" with one trailing
// '/' as browsers write it, too), or "file://" with an empty or "localhost" host followed by
// the percent-encoded absolute path. Returns 1 with the decoded text in szOut, 0 when the
// argument is no link (szOut untouched), -1 when it is one whose rest has a broken escape, a
// NUL or does not decode to UTF-8 text (logged; szOut untouched).
int DecodeCmdLink(const char* pArg, std::string& szOut);
