// The camera control dialog: a small plan of the layout on screen in which the user picks the
// camera to steer, the speed, four presets and the direction and zoom buttons. Every action
// posts WM_PLAYER_CAMERA_CTRL to the main window, which sends it to the server.
#pragma once

#include "platform/toolkit/Toolkit.h"
#include "player/ui/CameraCommand.h"
#include "player/ui/UiRect.h"

inline constexpr int CAMERA_PLAN_REGIONS = 3;
inline constexpr int CAMERA_PRESETS = 4;
inline constexpr int CAMERA_SPEEDS = 3;
inline constexpr int CAMERA_DIRECTIONS = 6;

class CCameraCtrlWnd {
public:
    // Builds the dialog over hParent for a layout number (1 to 20 have a plan) and shows it.
    CCameraCtrlWnd(HWINDOW hParent, int nLayout);
    ~CCameraCtrlWnd();
    CCameraCtrlWnd(const CCameraCtrlWnd&) = delete;
    CCameraCtrlWnd& operator=(const CCameraCtrlWnd&) = delete;

    // Runs the dialog until its close button ends it.
    int DoModal();

    HWINDOW GetWindow() const { return m_hWindow; }
    // The camera slot the commands carry: the selected region's camera minus 1.
    int GetSelectedCamera() const { return m_nSelectedCamera; }

private:
    friend class CCameraCtrlWndTestAccess;

    void CalcPos();
    void CreateDlgWindow();
    void DrawPlan();
    void DrawAllEle();
    void SelectRegion(int nRegion);
    void OnDirectionDown(int nButton);
    void OnDirectionUp(int nButton);
    void OnPresetClick(int nPreset);
    void PostCommand(int nCommand, int nParam);

    HWINDOW m_hParent = nullptr;
    HWINDOW m_hWindow = nullptr;
    int m_nLayout = 0;
    int m_nSpeed = 5;
    int m_nWidth = 300;
    int m_nHeight = 400;
    UiRect m_rcPlan{};
    UiRect m_rcRegion[CAMERA_PLAN_REGIONS] = {};
    UiRect m_rcPresetCheck{};
    UiRect m_rcPreset[CAMERA_PRESETS] = {};
    UiRect m_rcSpeed[CAMERA_SPEEDS] = {};
    UiRect m_rcDirection[CAMERA_DIRECTIONS] = {};
    HELE m_hRegion[CAMERA_PLAN_REGIONS] = {};
    HELE m_hPresetCheck = nullptr;
    HELE m_hPreset[CAMERA_PRESETS] = {};
    HELE m_hSpeed[CAMERA_SPEEDS] = {};
    HELE m_hDirection[CAMERA_DIRECTIONS] = {};
    int m_bStorePreset = 0;
    int m_nRegionCamera[CAMERA_PLAN_REGIONS] = {};
    int m_nSelectedCamera = -1;
    bool m_bRan = false;
};
