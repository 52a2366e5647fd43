// The main window's life: the object, the window with its caption and frame, the positions of
// the pane and the control row, the controls, and the teardown.
#include "player/ui/CMainWindow.h"

#include "platform/system/Clock.h"
#include "platform/system/Profile.h"
#include "platform/system/TextConversion.h"
#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/StartUp.h"
#include "player/ui/CCoverWind.h"
#include "player/ui/StyledControls.h"

#include <string>

namespace {

constexpr XcColor FRAME_COLOR = 0x363636;
constexpr XcColor BLACK = 0x000000;
constexpr XcColor WHITE = 0xFFFFFF;
// The label of the time under the pointer over the play slider.
constexpr int SEEK_TIP_WIDTH = 70;
constexpr int SEEK_TIP_HEIGHT = 20;
constexpr XcColor SEEK_TIP_BACKGROUND = 0x262626;
constexpr XcColor SEEK_TIP_BORDER = 0x4C4C4C;
// The window style: caption, frame, close and minimise buttons, drag to move, centred.
constexpr int MAIN_WINDOW_STYLE = 0x65D;
// The longest the teardown waits for the logins and the session work to end: they give up
// their network waits when told to, so this only bounds a thread that does not.
constexpr std::chrono::milliseconds TEARDOWN_WAIT{500};

// The caption picture, from the program folder.
HIMAGE LoadCaptionImage() { return XImage_LoadFile(L"./images/caption2.jpg", true); }

void SetButtonImages(HELE hBtn, const wchar_t* pNormal, const wchar_t* pHover, const wchar_t* pDown) {
    if (HIMAGE hImage = XImage_LoadFile(pNormal, true)) XBtn_SetImageLeave(hBtn, hImage);
    if (HIMAGE hImage = XImage_LoadFile(pHover, true)) XBtn_SetImageStay(hBtn, hImage);
    if (HIMAGE hImage = XImage_LoadFile(pDown, true)) XBtn_SetImageDown(hBtn, hImage);
}

// Both sliders: the groove, the part left of the thumb, and the thumb.
void SetSliderImages(HELE hSlider, int nRange) {
    XSliderBar_SetRange(hSlider, nRange);
    if (HIMAGE hImage = XImage_LoadFile(L".//images//play_bar.png", true)) XSliderBar_SetImage(hSlider, hImage);
    if (HIMAGE hImage = XImage_LoadFile(L".//images//playbar.png", true)) XSliderBar_SetImage2(hSlider, hImage);
    HELE hThumb = XSliderBar_GetButton(hSlider);
    XEle_SetBkTransparent(hThumb, true);
    if (HIMAGE hImage = XImage_LoadFile(L".//images//bar.png", true)) {
        XBtn_SetImageLeave(hThumb, hImage);
        XBtn_SetImageStay(hThumb, hImage);
        XBtn_SetImageDown(hThumb, hImage);
        XBtn_SetImageDisable(hThumb, hImage);
    }
}

}  // namespace

CMainWindow* CMainWindow::s_pInstance = nullptr;

CMainWindow* CMainWindow::GetInstance() {
    if (!s_pInstance) s_pInstance = new CMainWindow();
    return s_pInstance;
}

void CMainWindow::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

CMainWindow::CMainWindow() : m_TickSource(platform::TickCount) {
    for (int i = 0; i < MAX_VIDEO_WND; ++i) {
        m_nStreamOrder[i] = -1;
        m_nStreamIds[i] = -1;
    }
    m_pLog = CLog::GetInstance();
    m_pLog->SetLevel(platform::profileInt("./config.ini", "config", "LogLevel", 1));
}

CMainWindow::~CMainWindow() {
    // The player closes: the local course that plays keeps its place.
    SaveCoursePosition();
    // No later start can hand its request to a window that is going away, and the panel reads
    // no more from the session that ends.
    m_pListener.reset();
    m_StatsPanel.Close();
    // A close or a signal took the window away already; what follows is bounded, whatever
    // the server does: a login under way gives up at once, and the session's end waits
    // briefly for the server.
    EndLogins();
    m_SessionWorker.Post([this] { JoinLogins(); });
    const bool bEnded =
        platform::toolkit::waitServingCalls([this] { return m_SessionWorker.IsIdle(); }, TEARDOWN_WAIT) &&
        m_SessionWorker.Finish(TEARDOWN_WAIT);
    if (bEnded) {
        CManager::ReleaseInstance();
    } else {
        // A thread still inside the session controller keeps it; the process ends anyway.
        CLog::Print(m_pLog, 1, "CMainWindow::~CMainWindow, Session Work Still Runs");
    }
    CManager::SetSessionWaitHook(nullptr);
    // A cover's thread logs to its end: the log, released after this, must outlive it.
    if (!CCoverWind::GetInstance()->EndThreads(TEARDOWN_WAIT))
        CLog::Print(m_pLog, 1, "CMainWindow::~CMainWindow, Cover Thread Still Runs");
    // Its procedures know this object: a message still queued for the window goes with it.
    if (m_hWindow) platform::toolkit::destroyWindow(m_hWindow);
}

void CMainWindow::SetTickSource(std::function<std::uint32_t()> tickSource) { m_TickSource = std::move(tickSource); }

namespace {

// The task bar's height: what the panels take from the primary monitor's height.
int GetTaskHigh() {
    CFuncTracer tracer("GetTaskHigh", 1);
    return platform::toolkit::screenSize().height - platform::toolkit::workAreaHeight();
}

}  // namespace

void CMainWindow::GetScreenSize() {
    CFuncTracer tracer("CMainWindow::GetScreenSize", 1);
    // The primary monitor need not lie at (0, 0), and a top panel moves its free area down.
    const platform::toolkit::ScreenRect rcWork = platform::toolkit::workArea();
    m_nScreenLeft = rcWork.x;
    m_nScreenTop = rcWork.y;
    m_nScreenWidth = rcWork.width;
    m_nScreenHeight = platform::toolkit::screenSize().height - GetTaskHigh();
}

int CMainWindow::CreateMainWindow() {
    CLog::Print(m_pLog, 2, "Enter %s", "CMainWindow::CreateMainWindow");
    GetScreenSize();

    const std::wstring szTitle = platform::utf8ToWide(PLAYER_WINDOW_TITLE);
    m_hWindow = XWnd_CreateWindow(m_nScreenLeft, m_nScreenTop, m_nScreenWidth, m_nScreenHeight, szTitle.c_str(), 0,
                                  MAIN_WINDOW_STYLE);
    if (!m_hWindow) {
        CLog::Print(m_pLog, 1, "CMainWindow::CreateMainWindow, XWnd_CreateWindow failed");
        return 1;
    }
    XWnd_ShowWindow(m_hWindow, XC_SW_SHOWNORMAL);
    // The title is how a later start finds this window: it hands its request over from now on.
    m_pListener = std::make_unique<platform::TitleListener>(
        PLAYER_WINDOW_TITLE, XWnd_GetHWnd(m_hWindow), [this](const std::string& szWhy) {
            CLog::Print(m_pLog, 1, "Listen %s, %s", PLAYER_WINDOW_TITLE, szWhy.c_str());
        });

    HELE hCloseBtn = XWnd_GetButtonClose(m_hWindow);
    XEle_SetUserData(hCloseBtn, this);
    XEle_RegisterEvent(hCloseBtn, XE_BNCLICK, [this](HELE, HELE, int) { return OnCloseClick(); });

    XWnd_SetUserData(m_hWindow, this);
    XWnd_RegisterMsgProc(m_hWindow, [this](HWINDOW, unsigned int uMsg, std::uintptr_t wParam, std::intptr_t lParam) {
        return MainProc(uMsg, wParam, lParam);
    });
    XWnd_RegisterMessage(m_hWindow, XWM_MENUSELECT, [this](HWINDOW hWindow, std::uintptr_t wParam, std::intptr_t) {
        return OnMenuSelect(hWindow, static_cast<int>(wParam));
    });

    CCoverWind::GetInstance()->SetParentWnd(m_hWindow);

    if (HIMAGE hIcon = XImage_LoadFile(L"./images/corvisto.png", true)) {
        XWnd_SetIcon(m_hWindow, hIcon, true);
        XWnd_SetIcon(m_hWindow, hIcon, false);
    }
    XWnd_ShowWindow(m_hWindow, XC_SW_SHOWNORMAL);

    CManager::GetInstance()->SetMainWnd(XWnd_GetHWnd(m_hWindow));
    // Every session plays at the volume the user set (50 until changed).
    CManager::GetInstance()->SetVolume(m_nVolume);
    // The login threads change controls while the UI thread may wait for the session lock:
    // that wait keeps carrying their calls, or both would wait for each other.
    CManager::SetSessionWaitHook(
        [] { platform::toolkit::waitServingCalls([] { return false; }, std::chrono::milliseconds(2)); });

    if (HIMAGE hCaption = LoadCaptionImage()) {
        HELE hCaptionPic = XPic_Create(35, 5, 100, 30, nullptr);
        XPic_SetImage(hCaptionPic, hCaption);
        XWnd_AddEleNC(m_hWindow, hCaptionPic);
    }
    HELE hTitle = XStatic_Create(35, 5, 100, 30, L"Corvisto", nullptr);
    XEle_EnableMouseThrough(hTitle, true);
    XEle_SetBkTransparent(hTitle, true);
    XEle_SetTextColor(hTitle, WHITE);
    XEle_SetFont(hTitle, XFont_Create(13));
    XWnd_AddEleNC(m_hWindow, hTitle);

    XWnd_SetBorderStrokeInnerColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderStrokeOuterColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderSize(m_hWindow, 2, 2, 2, 2);

    CalcPos();
    DrawAllEle();
    XWnd_SetBkColor(m_hWindow, FRAME_COLOR);
    if (HIMAGE hCaption = LoadCaptionImage()) XWnd_SetImageCaption(m_hWindow, hCaption);
    SetSysBtnImage();
    CLog::Print(m_pLog, 2, "Exit %s", "CMainWindow::CreateMainWindow");
    return 1;
}

void CMainWindow::CalcPos() {
    CFuncTracer tracer("CMainWindow::CalcPos", 1);
    const int W = m_nScreenWidth;
    const int H = m_nScreenHeight;
    const int C = XWnd_GetCaptionHeight(m_hWindow);
    XcRect rcClient{};
    XWnd_GetClientRect(m_hWindow, &rcClient);
    const int T = rcClient.top;
    const int K = rcClient.bottom - rcClient.top;
    const int L = XWnd_GetClientLeft(m_hWindow);

    m_rcVideo[0] = {5, C, W - 10, H - C - 45};
    m_rcBackground = {5 - L, T, W - 10, K - 35};
    m_rcPlaySlider = {5 - L, K - 40, W - 10, 10};
    const int R = m_rcPlaySlider.y + m_rcPlaySlider.cy + 2;
    m_rcPlayBtn = {20, R, 40, 30};
    m_rcStopBtn = {60, R, 40, 30};
    m_rcMuteBtn = {120, R, 40, 30};
    m_rcVolumeSlider = {160, R + 10, 100, 10};
    m_rcSpeedBtn = {280, R + 3, 64, 24};
    m_rcPlayInfo = {360, R + 5, 400, 20};
    m_rcTimeText = {W - 160, R + 5, 150, 50};
    m_rcFarCtrlBtn = {W - 60, R, 30, 30};
    for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) m_rcLayoutPic[i] = {W - 160 - 55 * (8 - i), R, 40, 28};
}

void CMainWindow::DrawAllEle() {
    CLog::Print(m_pLog, 2, "Enter %s", "CMainWindow::DrawAllEle");
    const platform::WindowHandle hMainWnd = XWnd_GetHWnd(m_hWindow);
    if (!hMainWnd) return;

    for (int i = 0; i < MAX_VIDEO_WND; ++i) {
        HWINDOW hVideoWnd = DrawVideoWnd(m_rcVideo[i], hMainWnd);
        m_hVideoWnd[i] = hVideoWnd;
        XWnd_SetUserData(hVideoWnd, this);
        XWnd_ShowWindow(hVideoWnd, XC_SW_SHOW);
        XWnd_SetBkColor(hVideoWnd, BLACK);
        XWnd_RegisterMessage(hVideoWnd, XWM_LBUTTONDBCLICK, [](HWINDOW hWnd, std::uintptr_t, std::intptr_t) {
            if (auto* pThis = static_cast<CMainWindow*>(XWnd_GetUserData(hWnd))) pThis->OnDBClickVideoWnd(hWnd);
            return 0;
        });
        XWnd_RegisterMsgProc(hVideoWnd, [this](HWINDOW hWnd, unsigned int uMsg, std::uintptr_t wParam, std::intptr_t) {
            return VideoProc(hWnd, uMsg, wParam);
        });
        CManager::GetInstance()->SetVideoHwnd(i, XWnd_GetHWnd(hVideoWnd));
    }

    m_hBackground = XEle_Create(m_rcBackground.x, m_rcBackground.y, m_rcBackground.cx, m_rcBackground.cy, m_hWindow);
    XEle_EnableBorder(m_hBackground, false);
    XEle_SetBkColor(m_hBackground, BLACK);
    const UiRect rcPaneInfo{m_rcBackground.x, m_rcBackground.y + m_rcBackground.cy / 2 - 10, m_rcBackground.cx, 20};
    m_hPaneInfo = DrawStatic(rcPaneInfo, m_hWindow, "", XC_ALIGN_CENTER);
    XEle_ShowEle(m_hPaneInfo, false);

    CreateControlRow();
    ShowLayoutPics();
    CLog::Print(m_pLog, 2, "Exit %s", "CMainWindow::DrawAllEle");
}

// The play bar with its looks (its handlers come with the play bar), then the layout controls.
void CMainWindow::CreateControlRow() {
    m_hPlaySlider = DrawSliderBar(m_rcPlaySlider, m_hWindow);
    SetSliderImages(m_hPlaySlider, 10000);
    XEle_ShowEle(m_hPlaySlider, false);

    m_hPlayBtn = DrawImageBtn(m_rcPlayBtn, m_hWindow, nullptr);
    m_hStopBtn = DrawImageBtn(m_rcStopBtn, m_hWindow, nullptr);
    m_hMuteBtn = DrawImageBtn(m_rcMuteBtn, m_hWindow, nullptr);
    SetPlayBarImages();

    m_hVolumeSlider = DrawSliderBar(m_rcVolumeSlider, m_hWindow);
    SetSliderImages(m_hVolumeSlider, 100);
    XSliderBar_SetPos(m_hVolumeSlider, m_nVolume);

    m_hPlayInfo = DrawStatic(m_rcPlayInfo, m_hWindow, "", XC_ALIGN_LEFT);
    SetPlayInfo("");

    m_hTimeText = DrawStatic(m_rcTimeText, m_hWindow, "", XC_ALIGN_RIGHT);
    XEle_SetTextColor(m_hTimeText, WHITE);
    XEle_ShowEle(m_hTimeText, false);

    // The label of the time under the pointer lies partly over the pane: it goes into the
    // window's own band, above the pane's window, placed when the pointer moves.
    m_hSeekTip = DrawStatic({0, 0, SEEK_TIP_WIDTH, SEEK_TIP_HEIGHT}, nullptr, "", XC_ALIGN_CENTER | XC_ALIGN_VCENTER);
    XEle_SetBkColor(m_hSeekTip, SEEK_TIP_BACKGROUND);
    XEle_EnableBorder(m_hSeekTip, true);
    XEle_SetBorderColor(m_hSeekTip, SEEK_TIP_BORDER);
    XEle_SetTextColor(m_hSeekTip, WHITE);
    XEle_EnableMouseThrough(m_hSeekTip, true);
    XEle_ShowEle(m_hSeekTip, false);
    XWnd_AddEleNC(m_hWindow, m_hSeekTip);

    RegisterPlayBarHandlers();
    CreateSpeedBtn();

    CreateLayoutControls();
}

void CMainWindow::SetSysBtnImage() {
    HELE hCloseBtn = XWnd_GetButtonClose(m_hWindow);
    XEle_SetBkTransparent(hCloseBtn, true);
    SetButtonImages(hCloseBtn, L"./images/sysbtn/CloseBtn_Leave.png", L"./images/sysbtn/CloseBtn_Stay.png",
                    L"./images/sysbtn/CloseBtn_Down.png");
    if (HELE hMinBtn = XWnd_GetButtonMin(m_hWindow)) {
        XEle_SetBkTransparent(hMinBtn, true);
        SetButtonImages(hMinBtn, L"./images/sysbtn/MinBtn_Leave.png", L"./images/sysbtn/MinBtn_Stay.png",
                        L"./images/sysbtn/MinBtn_Down.png");
    }
    if (m_hSysMBtn) {
        XEle_SetBkTransparent(m_hSysMBtn, true);
        SetButtonImages(m_hSysMBtn, L"./images/sysbtn/SysMBtn_Leave.png", L"./images/sysbtn/SysMBtn_Stay.png",
                        L"./images/sysbtn/SysMBtn_Down.png");
    }
}

