// The process-wide list of what a screen share can show: every display and
// every application window, each with a name and a thumbnail. The selection
// dialog sets the thumbnail size and refreshes the list on a worker thread;
// the UI thread reads copies of the lists (the entries themselves are shared).
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/display_utils.h"

struct CaptureWndInfo {
    CaptureWndInfo() = default;
    // Releases the icon: an entry owns the icon the shell gave for it, so
    // refreshing the list again and again leaks nothing.
    ~CaptureWndInfo();
    CaptureWndInfo(const CaptureWndInfo&) = delete;
    CaptureWndInfo& operator=(const CaptureWndInfo&) = delete;

    int kind = 0;  // 0 a display, 1 a window
    HWND window = nullptr;  // windows only
    HICON icon = nullptr;  // windows only: the icon of the window's program file
    std::wstring title;  // display name, or the window title (at most 258 characters)
    std::wstring label;  // windows only: "[program.exe]:"
    CapturedImage thumbnail;  // the area in desktop coordinates and its picture
};

typedef std::vector<std::shared_ptr<CaptureWndInfo>> CCaptureList;

// Whether a top-level window may be offered for sharing: it needs a title, must
// be visible and not minimised, must not be an owned window unless it asks
// for a taskbar button, and must not be the desktop, a bare button or (on
// Windows 8 and later) a store-app frame.
bool IsCapturableWindow(HWND window);
// The same with the system's version given, so both branches can be tested.
bool IsCapturableWindow(HWND window, bool win8OrLater);

class CCaptureSourceList {
public:
    static CCaptureSourceList& GetInstance();

    void SetThumbWidth(int width) { m_thumbWidth = width; }
    void SetThumbHeight(int height) { m_thumbHeight = height; }
    int GetThumbWidth() const { return m_thumbWidth; }
    int GetThumbHeight() const { return m_thumbHeight; }

    // Rebuilds both lists (slow: captures every thumbnail; run it on a worker
    // while the UI thread keeps answering messages). Readers get the previous
    // lists until the new ones are complete.
    void Refresh();
    CCaptureList GetScreenList() const;
    CCaptureList GetWindowList() const;
    void Clear();
    void AddScreen(std::shared_ptr<CaptureWndInfo> info);
    void AddWindow(std::shared_ptr<CaptureWndInfo> info);

    // The program file of a process, or "" when it cannot be read.
    static std::wstring GetProcessPath(DWORD processId);
    // The display title: the resource format with its one text argument.
    static std::wstring FormatScreenName(const std::wstring& format, int number);

private:
    CCaptureSourceList() = default;
    struct EnumContext {
        const CCaptureSourceList* self;
        CCaptureList* windows;
    };
    static BOOL CALLBACK _EnumWindowProc(HWND window, LPARAM context);
    CCaptureList _CollectDisplays() const;
    std::shared_ptr<CaptureWndInfo> _MakeWindowEntry(HWND window) const;

    mutable std::recursive_mutex m_lock;
    CCaptureList m_windows;
    CCaptureList m_screens;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
};
