// The player's one top-level window: the dark frame with its caption, the video pane the
// engine draws into, the control row, full screen, the exit confirmation, and the receiver
// of every message the worker threads post and of the hand-offs of later starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/messaging/TitleListener.h"
#include "platform/system/RecursiveLock.h"
#include "platform/system/Thread.h"
#include "platform/toolkit/Toolkit.h"
#include "player/session/CSessionWorker.h"
#include "player/session/StreamRecord.h"
#include "player/shell/CResumeStore.h"
#include "player/ui/CStatsPanel.h"
#include "player/ui/CameraCommand.h"
#include "player/ui/UiRect.h"

class CLog;
class CMsgBox;

// The panes the window has: the player shows one stream.
inline constexpr int MAX_VIDEO_WND = 1;
// The layout pictures of the control row.
inline constexpr int LAYOUT_PIC_COUNT = 9;

class CMainWindow {
public:
    static CMainWindow* GetInstance();
    // Deletes the window object; its teardown ends the session.
    static void ReleaseInstance();

    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    void SetInstance(void* hInstance) { m_hInstance = hInstance; }
    // Builds the window, its pane and controls and shows it; 1.
    int CreateMainWindow();
    // Replaces whatever plays by this request; 1.
    int Start(int nPlayType, const char* pAddr, const char* pConfID, const char* pFileName, int nUniType);
    // A local course by the path of its marker file (".strg"): 1 when started, else 0.
    int StartLocalPlay(const char* pFilePath);
    // Logs in to play the stored request (login and re-login threads): the session
    // controller's result, non-zero when playing.
    int LoginServer();
    // Logs in again once a second until it succeeds or the stop flag is set.
    void ReLoginServer();

    // The play information text (multibyte; ignored when null).
    void SetPlayInfo(const char* pInfo);
    // The play bar's idle look.
    void ResetPlayBar();
    // Shows a failure (multibyte) in the middle of the pane's place, the pane stepping aside
    // since nothing draws into it then; null puts the pane back.
    void SetPaneInfo(const char* pInfo);
    void SetPlayBtnImage();
    void SetPauseBtnImage();
    // "hh:mm:ss" of nSeconds into pOut (128 bytes); nothing for a null pOut.
    static void FormatTime(int nSeconds, char* pOut);

    // The clock of the hand-off guard (milliseconds, wrapping); TickCount unless a test sets one.
    void SetTickSource(std::function<std::uint32_t()> tickSource);

    void CalcPos();
    void DrawAllEle();
    void OnStreamChangle(int bAdd, int nStreamId, int nIndex);
    // Lays out the panes for a stream count: only one stream is laid out; 1 when it was.
    int CalcVideoRect(int nCount, int nLayout);
    int ApplyLayout(int nLayout);
    void OnDBClickVideoWnd(HWINDOW hVideoWnd);
    void ExitFullScreen();
    // Opens the statistics panel over the pane's corner, or closes it (UI thread).
    void ToggleStatsPanel() { m_StatsPanel.Toggle(); }
    const CStatsPanel& GetStatsPanel() const { return m_StatsPanel; }

    // Read by the play bar, the menus and tests.
    HWINDOW GetWindow() const { return m_hWindow; }
    HWINDOW GetVideoWnd(int nIndex) const { return m_hVideoWnd[nIndex]; }
    const UiRect& GetVideoRect(int nIndex) const { return m_rcVideo[nIndex]; }
    int GetPlayType() const { return m_nPlayType; }
    int GetUniType() const { return m_nUniType; }
    const char* GetAddr() const { return m_szAddr; }
    const char* GetConfID() const { return m_szConfID; }
    const char* GetFileName() const { return m_szFileName; }
    int GetPlayState() const { return m_nPlayState; }
    int IsFullScreen() const { return m_bFullScreen; }
    int GetCurLayout() const { return m_nCurLayout; }
    int GetStreamCount() const { return m_nStreamCount; }
    int IsReLoginRunning() const { return m_bReLoginRunning; }

private:
    friend class CMainWindowTestAccess;

    CMainWindow();
    ~CMainWindow();

    void GetScreenSize();
    void CreateControlRow();
    // The camera button, the system-menu button and the layout pictures.
    void CreateLayoutControls();
    void SetSysBtnImage();
    int OnSysMButtonUP();
    void PopSysMenu();
    int OnMenuSelect(HWINDOW hWindow, int nItemId);
    void SelectMenu(int nItemId);
    // Fills and shows the layout pictures; 1 when it did, 0 when nothing was to be shown.
    int ShowLayoutPics();
    void OnLayoutPicLButtonUP(HELE hPic);
    void OnFarCtrlBtnClick();
    // The play bar's images and handlers, given at creation.
    void SetPlayBarImages();
    void RegisterPlayBarHandlers();
    // The time text and play slider for a position of on-demand and local play.
    void ShowPlayTime(int nDuration, int nPos);
    // Shows the play bar once on-demand or local playback has started.
    void ShowPlayBar();
    // The seek at the first left-button release after the play slider's thumb was pressed.
    void OnPlaySliderReleased();
    // Seeks to nSeconds as the play slider does: on the session worker, the play bar showing
    // playing and the seek cover over the pane meanwhile.
    void SeekTo(int nSeconds);
    // A local course that plays goes on where it was left, told for a moment in the play
    // information.
    void ResumeCourse();
    // Keeps where the local course that plays has got to (nothing for other requests).
    void SaveCoursePosition();
    // On-demand or local playback started with a file of nDuration seconds: the play bar
    // shows, and an on-demand file logged in again after a lost connection goes on from the
    // place it had reached.
    void OnPlayStarted(int nDuration);
    // The on-demand file of session nGeneration played to its end: the play bar shows the end
    // and its play button starts the file again.
    void OnPlayEnded(int nDuration, unsigned int nGeneration);
    // The mute button's look: the muted set or the sound-on set.
    void SetMuteBtnImage(int bMute);
    int OnPlaySliderBarChange();
    int OnPlaySliderBarLButtonDown();
    int OnPlaySliderBarLButtonUp();
    int OnEventPlayBtnClick();
    void OnPauseRefused(int nPlayState);
    int OnEventStopBtnClick();
    int OnEventVolBtnClick();
    // The speed control (local courses only): a click steps to the next speed, past the
    // fastest back to the slowest; the keys [ and ] step one speed down or up, stopping at
    // the slowest and the fastest. ResetSpeed puts a new request at the normal speed, the
    // control enabled for a local course only.
    void CreateSpeedBtn();
    int OnEventSpeedBtnClick();
    void StepSpeed(int nStep);
    void ResetSpeed(int nPlayType);
    void SetSpeedIndex(int nIndex);
    int OnVolSliderBarChange(int nPos);
    int OnVolSliderBarLButtonUp();
    int EventMouseStayPlayInfo();
    int EventMouseLeavePlayInfo();
    // The volume the user chose (0 to 100): stored, unmuted, shown and sent to the engine.
    void StoreVolume(int nVolume);
    // The keys of the main window (virtual-key codes); 1 when the key is one of the player's.
    int OnKeyDown(std::uintptr_t nKey);
    // Left and Right: a seek by nSeconds from the position shown, where the play slider is.
    void SeekBy(int nSeconds);
    // The time under the pointer over the play slider (x in the slider), in a label above it.
    int OnPlaySliderMouseMove(int nX);
    int OnPlaySliderMouseLeave();
    // A text in the play information for a few seconds; what it showed before comes back.
    void ShowNotice(const char* pNotice);
    void EndNotice();
    // Saves the picture shown as a PNG in the user's pictures folder (on the session worker)
    // and tells where it went, or why not.
    void TakeSnapshot();
    void OnSnapshotDone();
    // The name of what plays, for a snapshot's file: the conference, the on-demand file's
    // folder or the course's folder.
    void SnapshotName(char* pOut, std::size_t nOutSize) const;
    // A failed login and a lost connection, with the number of the session they report.
    void OnLoginErrMsg(unsigned int nGeneration);
    void OnDisconnect(unsigned int nGeneration);
    // What both do: the re-login loop, unless it runs or the session was replaced since.
    void OnLoseSession(unsigned int nGeneration);
    // Whether a report of session nGeneration concerns what plays now: not a session a later
    // start replaced, one of an earlier request, or one the user stopped.
    bool IsCurrentSession(unsigned int nGeneration) const;
    // A course reader's event (MediaFrameCallback.h) of session nGeneration: a clip left out
    // is told for a moment in the play information; the course's end stops the play bar.
    void OnCourseEvent(int nEvent, unsigned int nGeneration);
    // The play information of the course again, once a notice has been shown long enough.
    void EndCourseNotice();
    // The stop button's work: the logins end, the session stops, the play bar looks idle.
    void StopPlaying();
    // The thread bodies, given this object.
    static int LoginThread(void* pParam);
    static int ReLoginThread(void* pParam);
    // Ends the login and re-login threads (UI thread; serving the toolkit's calls meanwhile).
    void StopLogins();
    // Tells the logins of the request to end, and a start under way to give up, without
    // waiting for them (UI thread); changeRequest, if given, replaces the request meanwhile.
    // The number of the user's command that did so.
    unsigned int EndLogins(const std::function<void()>& changeRequest = {});
    // Waits for the ended login and re-login threads (session worker).
    void JoinLogins();
    // Starts a thread of the request's logins unless a later command of the user replaced
    // nRequest (session worker).
    void StartLogin(unsigned int nRequest, bool bReLogin);
    // Empties the stream table (without its lock: no stream arrives during a login).
    void ClearStreamTable();
    // Sleeps nMilliseconds, or less when the stop flag is set.
    void SleepUnlessStopped(int nMilliseconds);
    void OnHandOff(const void* pCopyData);
    void OnCameraCtrl(const CameraCommand& command);
    // ApplyLayout, or the pane at its place from CalcPos when no layout applies.
    void PlacePanes();
    void ShowPaneAt(int nIndex, const UiRect& rect);

    int OnCloseClick();
    int MainProc(unsigned int uMsg, std::uintptr_t wParam, std::intptr_t lParam);
    int VideoProc(HWINDOW hVideoWnd, unsigned int uMsg, std::uintptr_t wParam);

    CLog* m_pLog = nullptr;
    // The primary monitor's work area: where the window goes, and its size.
    int m_nScreenLeft = 0;
    int m_nScreenTop = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    HWINDOW m_hWindow = nullptr;
    UiRect m_rcVideo[MAX_VIDEO_WND] = {};
    HWINDOW m_hVideoWnd[MAX_VIDEO_WND] = {};
    UiRect m_rcSysMBtn{};
    HELE m_hSysMBtn = nullptr;
    UiRect m_rcBackground{};
    HELE m_hBackground = nullptr;
    UiRect m_rcPlaySlider{};
    HELE m_hPlaySlider = nullptr;
    UiRect m_rcPlayBtn{};
    HELE m_hPlayBtn = nullptr;
    UiRect m_rcStopBtn{};
    HELE m_hStopBtn = nullptr;
    UiRect m_rcMuteBtn{};
    HELE m_hMuteBtn = nullptr;
    UiRect m_rcSpeedBtn{};
    HELE m_hSpeedBtn = nullptr;
    // The speed chosen, an index of the control's six speeds (2: normal).
    int m_nSpeedIndex = 2;
    UiRect m_rcVolumeSlider{};
    HELE m_hVolumeSlider = nullptr;
    UiRect m_rcTimeText{};
    HELE m_hTimeText = nullptr;
    UiRect m_rcFarCtrlBtn{};
    HELE m_hFarCtrlBtn = nullptr;
    UiRect m_rcPlayInfo{};
    HELE m_hPlayInfo = nullptr;
    HELE m_hPaneInfo = nullptr;
    // The label above the play slider with the time under the pointer.
    HELE m_hSeekTip = nullptr;
    // The play information a notice replaced, while the notice shows.
    std::string m_szInfoBeforeNotice;
    std::wstring m_szNotice;
    bool m_bNotice = false;
    // What the last snapshot tells the user, written by the session worker.
    std::mutex m_SnapshotLock;
    char m_szSnapshotInfo[256] = {};
    std::atomic<bool> m_bPaneInfoShown{false};
    UiRect m_rcLayoutPic[LAYOUT_PIC_COUNT] = {};
    HELE m_hLayoutPic[LAYOUT_PIC_COUNT] = {};
    int m_nCurLayout = 0;
    char m_szAddr[16] = {};
    int m_nPlayType = 0;
    int m_nUniType = 0;
    char m_szConfID[64] = {};
    char m_szFileName[260] = {};
    void* m_hInstance = nullptr;
    // The tick of the last hand-off taken; none taken yet while m_bCopyTaken is false.
    std::uint32_t m_dwLastCopyTick = 0;
    bool m_bCopyTaken = false;
    std::atomic<int> m_nPlayState{0};
    int m_nDuration = 0;
    int m_bMute = 0;
    int m_nVolume = 50;
    int m_bFullScreen = 0;
    int m_nFullScreenIndex = -1;
    int m_bSliderHeld = 0;
    XcRect m_rcSavedWindow{};
    int m_bPresent[MAX_VIDEO_WND] = {};
    int m_nStreamOrder[MAX_VIDEO_WND];
    int m_nStreamCount = 0;
    platform::RecursiveLock m_StreamLock;
    std::atomic<int> m_bStop{0};
    platform::Thread m_hReLoginThread;
    std::atomic<int> m_bReLoginRunning{0};
    int m_nPos = 0;
    // Where an on-demand file goes on once the login after a lost connection plays (seconds;
    // -1: from its start). Only the UI thread touches it.
    int m_nResumePos = -1;
    // The on-demand file played to its end and the play bar shows so (UI thread).
    bool m_bPlayEnded = false;
    // Where local courses were left. The course of the request is kept from its start on
    // (m_bCourseKept), its place saved every SAVE_EVERY seconds of play (m_nSavedPos the last
    // saved); m_nCourseResumePos is the kept place found for the request (a request field, set
    // under m_RequestLock). The UI thread's, but for the request field.
    CResumeStore m_ResumeStore;
    bool m_bCourseKept = false;
    int m_nSavedPos = 0;
    int m_nCourseResumePos = 0;
    int m_nMergeClass = 0;
    int m_nStreamIds[MAX_VIDEO_WND];
    // The login thread of the current request, and the session controller's start number
    // before its first login (or of the session the stop button ended): reports of that
    // session and older ones are ignored.
    platform::Thread m_hLoginThread;
    std::atomic<unsigned int> m_nBaseGeneration{0};
    // The user's commands that end the logins (a request, a stop) are numbered here; the
    // request's fields and the stop flag change under this lock, and a login reads them
    // under it.
    std::mutex m_RequestLock;
    unsigned int m_nRequestSeq = 0;
    // Stops, releases, pauses, seeks and the joins of ended logins, in the user's order.
    CSessionWorker m_SessionWorker;

    std::function<std::uint32_t()> m_TickSource;
    // A course notice in the play information since this tick (m_TickSource).
    bool m_bCourseNotice = false;
    std::uint32_t m_dwCourseNoticeTick = 0;
    std::unique_ptr<platform::TitleListener> m_pListener;
    CStatsPanel m_StatsPanel{*this};

    static CMainWindow* s_pInstance;
};
