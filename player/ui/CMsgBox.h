// The player's own modal message box: a title, a text, an optional warning icon, and an OK
// or an OK and a Cancel button. Built at once, run with Domodal, which gives 2 when it was
// cancelled (Cancel or the close button) and another value for OK.
#pragma once

#include <atomic>

#include "platform/toolkit/Toolkit.h"
#include "player/ui/UiRect.h"

class CMsgBox {
public:
    CMsgBox(HWINDOW hParent, const char* pTitle, const char* pText, int bHasCancel, int bShowIcon);
    ~CMsgBox();
    CMsgBox(const CMsgBox&) = delete;
    CMsgBox& operator=(const CMsgBox&) = delete;

    int Domodal();
    // Cancels the box if its loop is not over yet.
    void Close();

    // Read by tests and the box's users.
    HWINDOW GetWindow() const { return m_hWindow; }
    const char* GetTitle() const { return m_szTitle; }
    const char* GetText() const { return m_szText; }
    const UiRect& GetOkRect() const { return m_rcOk; }
    const UiRect& GetCancelRect() const { return m_rcCancel; }
    HELE GetOkBtn() const { return m_hOkBtn; }
    HELE GetCancelBtn() const { return m_hCancelBtn; }

private:
    void CalcPos();
    void CreateMsgWindow();
    void DrawAllEle();
    void SetSysBtnImage();

    static int OnOkClick(HELE hEle, HELE hEventEle, int iParam);
    static int OnCancelClick(HELE hEle, HELE hEventEle, int iParam);
    static int OnCloseClick(HELE hEle, HELE hEventEle, int iParam);

    HWINDOW m_hParent = nullptr;
    HWINDOW m_hWindow = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    HELE m_hIcon = nullptr;
    HELE m_hText = nullptr;
    UiRect m_rcIcon{};
    UiRect m_rcText{};
    HELE m_hOkBtn = nullptr;
    HELE m_hCancelBtn = nullptr;
    UiRect m_rcOk{};
    UiRect m_rcCancel{};
    int m_bHasCancel = 1;
    char m_szTitle[16] = {};
    char m_szText[128] = {};
    int m_bShowIcon = 0;
    std::atomic<int> m_bClosed{0};
    bool m_bRan = false;
};
