// A rectangle of the player's windows: x, y, width and height in pixels.
#pragma once

struct UiRect {
    int x;
    int y;
    int cx;
    int cy;
};
