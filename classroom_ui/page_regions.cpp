#include "classroom_ui/page_regions.h"

#include "browser/browser_policy.h"
#include "browser/cef_wnd.h"
#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "common/system_utils.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace {

const wchar_t kPageElementXml[] =
    L"<realwnd pos=\"0dp,0dp,-0dp,-0dp\" name=\"tavixlivewindow\" wndclass=\"cefWebPage\"/>";

CRoomModel* Room()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomModel() : nullptr;
}

bool IsTeacher()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login && login->GetIdentity() == 1;
}

}  // namespace

bool IsClassPageUrlAllowed(const std::string& url, const char* who)
{
    if (CDefaultBrowser::IsWebUrl(Utf8ToWide(url.c_str())))
        return true;
    GLog::ErrorLogFmt("%s: page address refused (only http and https), scheme=%s", who,
                      TAVIX::SchemeOfUrl(url).c_str());
    return false;
}

std::string ClassPageUrlForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// ---- the browser regions

TAVIX::CefWnd* ABrowserRegion::GetPage() const
{
    // The handler's object, looked up through the element each time: it goes
    // with the element's native window.
    return m_pageElement ? static_cast<TAVIX::CefWnd*>(m_pageElement->GetData()) : nullptr;
}

void ABrowserRegion::CreateWebPage(SOUI::SWindow* parent)
{
    m_pageElement = parent ? dynamic_cast<SOUI::SRealWnd*>(parent->CreateChildren(kPageElementXml)) : nullptr;
    if (!m_pageElement) {
        GLog::ErrorLogFmt("%s::CreateWebPage: the page element was not made", SOUI::S_CW2A(GetClassName()).c_str());
        return;
    }
    TAVIX::CefWnd* page = GetPage();
    if (!page) {
        GLog::ErrorLogFmt("%s::CreateWebPage: no page window", SOUI::S_CW2A(GetClassName()).c_str());
        return;
    }
    SOUI::ISwndContainer* container = parent->GetContainer();
    page->SetHostHwnd(container ? container->GetHostHwnd() : nullptr);
    page->SetPageMode(0);
}

bool ABrowserRegion::LoadOnce(const std::string& url, const char* who)
{
    TAVIX::CefWnd* page = GetPage();
    if (m_loaded || !page || url.empty())
        return false;
    GLog::InfoLogFmt("%s: loading, url=%s", who, ClassPageUrlForLog(url).c_str());
    page->LoadUrl(Utf8ToWide(url.c_str()).c_str());
    m_loaded = true;
    return true;
}

// ---- chat room

void CRightRealWnd::OnRegionCreated()
{
    m_container = FindChildByName2<SOUI::SWindow>(L"chatroom_container");
    if (!m_container)
        return;
    if (!IsTeacher())
        m_container->SetAttribute(L"pos", L"1dp,1dp,-1dp,-1dp");
    CreateWebPage(m_container);
}

int CRightRealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id == UICMD_UPDATE_LAYOUT || id == UICMD_STU_SHARE_CHANGED)
        LoadUrl();
    return 0;
}

void CRightRealWnd::LoadUrl()
{
    CRoomModel* room = Room();
    if (!room || !m_pageElement || !GetPage())
        return;
    std::string url = room->GetChatRoomUrl();
    if (!url.empty() && !IsClassPageUrlAllowed(url, "CRightRealWnd::LoadUrl"))
        url.clear();
    if (url.empty()) {
        m_pageElement->SetVisible(FALSE, TRUE);
        return;
    }
    if (m_loaded)
        return;  // a later address is never loaded
    m_pageElement->SetVisible(TRUE, TRUE);
    LoadOnce(url, "CRightRealWnd::LoadUrl");
}

// ---- lesson page

void CWebRealWnd::OnRegionCreated() { CreateWebPage(this); }

int CWebRealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id == UICMD_UPDATE_LAYOUT || id == UICMD_STU_SHARE_CHANGED)
        Update();
    return 0;
}

void CWebRealWnd::Update()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    std::string url = room->HasLessonWebUrl() ? room->GetLessonInfo().webUrl : std::string();
    if (!url.empty() && !IsClassPageUrlAllowed(url, "CWebRealWnd::Update"))
        url.clear();
    if (url.empty()) {
        SetVisible(FALSE, TRUE);
        if (m_pageElement)
            m_pageElement->SetVisible(FALSE, TRUE);
        return;
    }
    if (!IsVisible(FALSE))
        SetVisible(TRUE, TRUE);
    // a page hidden while there was no address shows again with the region
    if (m_pageElement && !m_pageElement->IsVisible(FALSE))
        m_pageElement->SetVisible(TRUE, TRUE);
    LoadOnce(url, "CWebRealWnd::Update");
    if (HWND hwnd = m_pageElement ? m_pageElement->GetRealHwnd(FALSE) : nullptr)
        ::EnableWindow(hwnd, TRUE);
}

HWND CWebRealWnd::StackBelow(HWND previous)
{
    HWND own = m_pageElement ? m_pageElement->GetRealHwnd(FALSE) : nullptr;
    if (!own)
        return previous;
    if (previous)
        ::SetWindowPos(own, previous, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    return own;
}

// ---- scaled placeholder

void CScaleImageWnd::ScaleToDesign(int w, int h, int& imageWidth, int& imageHeight, int& captionOffset)
{
    const float designRatio = float(kDesignWidth) / float(kDesignHeight);
    const float ratio = float(w) / float(h);
    if (ratio > designRatio) {
        imageWidth = w;
        imageHeight = int(float(w) / designRatio);
    } else {
        imageWidth = int(float(h) * designRatio);
        imageHeight = h;
    }
    captionOffset = int(double(imageHeight) / kDesignHeight * kCaptionOffset);
}

BOOL CScaleImageWnd::OnRelayout(const SOUI::CRect& rcWnd)
{
    SOUI::SWindow* text = FindChildByName(L"text_empty");
    SOUI::SWindow* image = FindChildByName(L"img_empty");
    const int w = rcWnd.Width(), h = rcWnd.Height();
    if (image && w != 0 && h != 0) {
        int imageWidth = 0, imageHeight = 0, captionOffset = 0;
        ScaleToDesign(w, h, imageWidth, imageHeight, captionOffset);
        SOUI::SStringW value;
        value.Format(L"%d,%d", imageWidth, imageHeight);
        image->SetAttribute(L"size", value);
        if (text) {
            value.Format(L"|0,|%d", captionOffset);
            text->SetAttribute(L"pos", value);
        }
    }
    return SOUI::SWindow::OnRelayout(rcWnd);
}
