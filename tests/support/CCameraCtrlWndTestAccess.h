// Test access to the camera control dialog's controls and their rectangles.
#pragma once

#include "player/ui/CCameraCtrlWnd.h"

class CCameraCtrlWndTestAccess {
public:
    explicit CCameraCtrlWndTestAccess(CCameraCtrlWnd& dialog) : d(dialog) {}

    // Direction buttons: 0 up, 1 down, 2 left, 3 right, 4 zoom in, 5 zoom out.
    const UiRect& Direction(int i) const { return d.m_rcDirection[i]; }
    const UiRect& Speed(int i) const { return d.m_rcSpeed[i]; }
    const UiRect& Preset(int i) const { return d.m_rcPreset[i]; }
    const UiRect& PresetCheck() const { return d.m_rcPresetCheck; }
    const UiRect& Region(int i) const { return d.m_rcRegion[i]; }
    HELE RegionEle(int i) const { return d.m_hRegion[i]; }
    int RegionCamera(int i) const { return d.m_nRegionCamera[i]; }
    int Speed() const { return d.m_nSpeed; }
    void Post(int nCommand, int nParam) { d.PostCommand(nCommand, nParam); }

private:
    CCameraCtrlWnd& d;
};
