// The helpers that create a toolkit control with the look the whole user interface shares.
// Texts are multibyte (UTF-8); one that does not fit the helper's capacity, or none, gives
// an empty label. A button image that fails to load is left unset.
#pragma once

#include "platform/toolkit/Toolkit.h"
#include "player/ui/UiRect.h"

// Plain element.
HELE DrawEle(const UiRect& rect, HWINDOW hParent);
// Static text without border, transparent, with the alignment given (capacity 128).
HELE DrawStatic(const UiRect& rect, HWINDOW hParent, const char* pText, int iAlign);
// Picture with tool tips, transparent.
HELE DrawPic(const UiRect& rect, HWINDOW hParent);
// Button without focus, transparent, white text, the common button images (capacity 64).
HELE DrawBtn(const UiRect& rect, HWINDOW hParent, const char* pText);
// Radio button without focus, transparent, white text (capacity 64).
HELE DrawRadio(const UiRect& rect, HWINDOW hParent, const char* pText);
// Check button without border or focus, transparent, white text (capacity 64).
HELE DrawCheck(const UiRect& rect, HWINDOW hParent, const char* pText);
// Image button, transparent, without focus (capacity 256; pText may be null).
HELE DrawImageBtn(const UiRect& rect, HWINDOW hParent, const char* pText);
// Horizontal slider, transparent, without border.
HELE DrawSliderBar(const UiRect& rect, HWINDOW hParent);
// The white title of a dialog's caption, at its left end (capacity 32).
void DrawCaptionTitle(HWINDOW hWindow, const char* pTitle);
// A child window with a native window inside the native parent window.
HWINDOW DrawVideoWnd(const UiRect& rect, platform::WindowHandle hParent);
