// The classroom's browser regions and the scaled placeholder picture:
// - `CRightRealWnd`: the chat-room page of the class in the right panel;
// - `CWebRealWnd`: the class's lesson web page;
// - `CScaleImageWnd`: an element that keeps its "img_empty" picture and its
//   "text_empty" caption proportioned to a 1600 by 874 design.
//
// Each browser region makes its page once, as a "cefWebPage" real window
// (the program's real-window handler keeps the page as the element's data),
// and hands it its address at most once. Class page addresses reach a page
// only when they are http or https. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "classroom_ui/region.h"
#include "platform/soui/realwnd.h"

namespace TAVIX {
class CefWnd;
}

// Whether a class page address may be handed to a browser page: http or
// https only; any other is logged by `who` with its scheme alone.
bool IsClassPageUrlAllowed(const std::string& url, const char* who);
// The address as it may be logged: without its query and fragment.
std::string ClassPageUrlForLog(const std::string& url);

// What the two browser regions share: the page element and the load-once
// flag.
class ABrowserRegion : public ALiveRegion {
public:
    // The page window; null until the handler made it.
    TAVIX::CefWnd* GetPage() const;
    SOUI::SRealWnd* GetPageElement() const { return m_pageElement; }
    bool IsLoaded() const { return m_loaded; }

protected:
    explicit ABrowserRegion(const wchar_t* layout) : ALiveRegion(layout) {}

    // Inserts the page element into `parent`, gives the page the host window
    // of `parent` and page mode 0.
    void CreateWebPage(SOUI::SWindow* parent);
    // Hands the address to the page once (loaded never resets); true when it
    // did now.
    bool LoadOnce(const std::string& url, const char* who);

    SOUI::SRealWnd* m_pageElement = nullptr;  // a child, owned by the element tree
    bool m_loaded = false;
};

class CRightRealWnd : public ABrowserRegion {
    SOUI_CLASS_NAME(CRightRealWnd, L"rightRealWnd")
public:
    CRightRealWnd() : ABrowserRegion(L"LAYOUT:XML_RIGHT_REAL") {}

    // 0 and 34: LoadUrl.
    int OnCommand(unsigned id, INT_PTR param) override;
    // Loads the chat-room address once it is known; hides the page while
    // there is none (or it may not be loaded).
    void LoadUrl();

    SOUI::SWindow* GetChatContainer() const { return m_container; }

protected:
    void OnRegionCreated() override;

private:
    SOUI::SWindow* m_container = nullptr;  // "chatroom_container"
};

class CWebRealWnd : public ABrowserRegion {
    SOUI_CLASS_NAME(CWebRealWnd, L"webRealWnd")
public:
    CWebRealWnd() : ABrowserRegion(L"LAYOUT:XML_WEB_REAL") {}

    // 0 and 34: Update.
    int OnCommand(unsigned id, INT_PTR param) override;
    // Hides the region and the page when the class has no lesson address (or
    // it may not be loaded); else shows the region, loads once and enables
    // the page window.
    void Update();
    // Places the page window directly below `previous` (only when that is not
    // null) and returns it; `previous` when there is no page window.
    HWND StackBelow(HWND previous);

protected:
    void OnRegionCreated() override;
};

class CScaleImageWnd : public SOUI::SWindow {
    SOUI_CLASS_NAME(CScaleImageWnd, L"scaleImageWnd")
public:
    static const int kDesignWidth = 1600;
    static const int kDesignHeight = 874;
    static const int kCaptionOffset = 280;

    BOOL OnRelayout(const SOUI::CRect& rcWnd) override;

    // The picture size and caption offset for an element of w by h (both
    // above 0): the design's proportions, covering the element.
    static void ScaleToDesign(int w, int h, int& imageWidth, int& imageHeight, int& captionOffset);
};
