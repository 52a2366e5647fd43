// The window messages the player's threads post to the main window, and the Windows message
// numbers the windows receive.
#pragma once

enum : unsigned int {
    WM_PAINT = 15,
    WM_ERASEBKGND = 20,
    WM_COPYDATA = 74,
    WM_KEYDOWN = 256,
    WM_KEYUP = 257,
    WM_TIMER = 275,
    WM_LBUTTONUP = 514,
    WM_USER = 0x0400,

    WM_PLAYER_LOGIN_ERROR = WM_USER + 101,    // 1125: wParam PlayType, lParam the session number
    WM_PLAYER_DISCONNECT = WM_USER + 102,     // 1126: lParam the session number
    WM_PLAYER_PLAY_TIME = WM_USER + 103,      // 1127: wParam the total time, lParam the position in seconds
    WM_PLAYER_PLAY_STARTED = WM_USER + 104,   // 1128: wParam 1, lParam the total time in seconds
    WM_PLAYER_CAMERA_CTRL = WM_USER + 105,    // 1129: a camera command by value (player/ui/CameraCommand.h)
    WM_PLAYER_STREAM_CHANGE = WM_USER + 106,  // 1130: wParam 1 appeared / 0 went away, lParam the stream record
    WM_PLAYER_PAUSE_REFUSED = WM_USER + 107,  // 1131: wParam the play state to show again (1 playing, 2 paused)
    WM_PLAYER_COURSE_EVENT = WM_USER + 108,   // 1132: wParam a course event (MediaFrameCallback.h), lParam the session number
    WM_PLAYER_PLAY_ENDED = WM_USER + 109,     // 1133: wParam the total time, lParam the session number
    WM_PLAYER_SNAPSHOT_DONE = WM_USER + 110,  // 1134: a snapshot was saved or failed; the window holds what to tell
};
