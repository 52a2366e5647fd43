// The session's one stream record: the stream id, its audio sample rate and its pane index,
// all -1 when empty. Its address travels as the lParam of WM_PLAYER_STREAM_CHANGE.
#pragma once

struct StreamRecord {
    int nStrmId = -1;
    int nAudSmpRate = -1;
    int nIndex = -1;
};
