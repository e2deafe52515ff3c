// The kit events a browser host window raises, and the window messages the
// browser client and its hosts exchange.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/soui/events.h"
#include "platform/soui/window.h"

// Browser -> windowed host: a frame finished loading; lParam = its HTTP status.
#define UM_CEF_LOAD_END (WM_USER + 4)
// Pop-up web window -> its owner: the user closed it; wParam = the window object.
#define UM_POPUP_CLOSED (WM_USER + 5)
// Answered with 1 by a host, nothing else.
#define UM_CEF_NOOP (WM_USER + 101)
// To a host: cancel the current download.
#define UM_CEF_DOWN_CANCEL (WM_USER + 102)
// Browser -> host (sent): the page title; lParam = const wchar_t* (or null).
#define UM_CEF_TITLE_CHANGE (WM_USER + 103)

namespace TAVIX {

class CefWnd;

enum {
    EVT_WEBVIEW_NOTIFY = 10000900,
    EVT_UPDATE_NOTIFY = 10000901,
    EVT_DOWN_CANCLE = 10000902,
    EVT_TRAN_URL = 10000903,
    EVT_TITLE_CHANGE = 10000904,
    EVT_PLAYER_END = 10000906,
    EVT_WEBLOAD_END = 10000907,
};

// A page called one of the bridge functions with one argument.
class EventWebViewNotify : public SOUI::TplEventArgs<EventWebViewNotify> {
public:
    enum { EventID = EVT_WEBVIEW_NOTIFY };
    static const wchar_t* GetEventName() { return L"on_webview_notify"; }
    explicit EventWebViewNotify(SOUI::SWindow* sender) : SOUI::TplEventArgs<EventWebViewNotify>(sender) {}
    SOUI::SStringW name;
    SOUI::SStringW arg;
    HWND hostHwnd = nullptr;
};

// Download progress. speed is in MB/s.
class EventUpdateNotify : public SOUI::TplEventArgs<EventUpdateNotify> {
public:
    enum { EventID = EVT_UPDATE_NOTIFY };
    static const wchar_t* GetEventName() { return L"on_update_notify"; }
    explicit EventUpdateNotify(SOUI::SWindow* sender) : SOUI::TplEventArgs<EventUpdateNotify>(sender) {}
    SOUI::SStringW path;
    int64_t totalMB = 0;
    int64_t percent = 0;
    float speed = 0;
    int64_t receivedMB = 0;
    bool complete = false;
    DWORD threadId = 0;
    HWND hostHwnd = nullptr;
    CefWnd* wnd = nullptr;
};

// The current download ended cancelled.
class EventDownCancle : public SOUI::TplEventArgs<EventDownCancle> {
public:
    enum { EventID = EVT_DOWN_CANCLE };
    static const wchar_t* GetEventName() { return L"on_dwn_cancle"; }
    explicit EventDownCancle(SOUI::SWindow* sender) : SOUI::TplEventArgs<EventDownCancle>(sender) {}
    bool cancelled = true;
    CefWnd* wnd = nullptr;
};

// The page's title changed.
class EventTitleChange : public SOUI::TplEventArgs<EventTitleChange> {
public:
    enum { EventID = EVT_TITLE_CHANGE };
    static const wchar_t* GetEventName() { return L"on_title_change"; }
    explicit EventTitleChange(SOUI::SWindow* sender) : SOUI::TplEventArgs<EventTitleChange>(sender) {}
    SOUI::SStringW title;
    CefWnd* wnd = nullptr;
};

// Registered for owners; no window here raises it.
class EventWebLoadEnd : public SOUI::TplEventArgs<EventWebLoadEnd> {
public:
    enum { EventID = EVT_WEBLOAD_END };
    static const wchar_t* GetEventName() { return L"on_webload_end"; }
    explicit EventWebLoadEnd(SOUI::SWindow* sender) : SOUI::TplEventArgs<EventWebLoadEnd>(sender) {}
    bool success = false;
    HWND hostHwnd = nullptr;
    int httpStatus = 0;
};

}  // namespace TAVIX
