// The start-up steps before the window: parsing the command text into a PlayRequest, handing
// it to a running instance, the single-instance test and the working directory.
#pragma once

#include "player/shell/PlayRequest.h"

// The title of the player's main window, by which a second start finds the running one.
inline constexpr const char PLAYER_WINDOW_TITLE[] = "QUARNEL_PLAYER";
// How long a second start waits for the running instance to have taken its request.
inline constexpr int HANDOFF_WAIT_MS = 5000;
// The longest '#'-separated field of the command text.
inline constexpr int MAX_CMD_FIELD_LEN = 123;

// Fills pRequest (cleared first) from the command text. With a '#': the fields PlayType, Addr,
// ConfID, FileName, UniType split like strtok on "#" (runs of '#' are one separator, leading
// and trailing ones ignored, fields after the fifth ignored), the numbers read like atoi
// (clamped to the int range). Without a '#': a local play of the whole text. A field longer
// than MAX_CMD_FIELD_LEN or than its record field holds is left empty (0 for a number) and
// logged: a cut address or identifier could name another server or conference.
void ParseCmd(const char* pCmd, PlayRequest* pRequest);

// Logs the text, parses it into pRequest and, when an instance runs, hands the request over.
// True when it was handed over and this process is to end. A hand-off not taken within
// HANDOFF_WAIT_MS, or sent and left unanswered by a receiver that is closing, is logged and
// counts as handed over; one the receiver closed before it was sent is logged and returns
// false, so this process goes on.
bool ProcessCmd(const char* pCmd, PlayRequest* pRequest);

// True when a window titled PLAYER_WINDOW_TITLE runs for this user on this display.
bool IsRunning();

// Makes the program's folder the current directory; logs a failure and returns true.
bool SetWorkDirToExeDir();
