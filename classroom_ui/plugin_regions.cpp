/*
 * Recomputes the plug-in area from the room model each time one of the listed commands arrives:
 * which tab is on show, which button is checked and which regions are visible. A button click
 * moves nothing by itself. It raises a command, and the checks and tabs follow on a later update
 * that reads the page number from the model, where 0 and 1 stand for courseware and 2 for the
 * coding page. Tab creation is the exception, since it happens once and is then remembered.
 */
#include "classroom_ui/plugin_regions.h"

#include <vector>

#include "browser/cef_wnd.h"
#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_model.h"
#include "platform/glog/glog.h"
#include "plugins/plugin_page_info.h"
#include "plugins/tab_bar.h"
#include "plugins/web_pages.h"

namespace {

// Bits of the class page flags.
const uint32_t kCoursewarePage = 1;
// The flags are separate bits, so 3 means the class has both pages, and masking with their union
// tests for either one.
const uint32_t kCodingPage = 2;

// Null while the control center or its room model is missing; callers then leave the region as it
// was.
CRoomModel* Room()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomModel() : nullptr;
}

// Without a control center or login logic the answer is false, so the student rules apply.
bool IsTeacher()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login && login->GetIdentity() == 1;
}

void RaiseCommand(unsigned id)
{
    SControlCenter* center = SControlCenter::GetInstance();
    if (CRoomUILogic* commands = center ? center->GetRoomUILogic() : nullptr)
        commands->OnCommand(id, 0);
}

// Shows or hides the element only when that changes something.
void SetVisibleIfChanged(SOUI::SWindow* wnd, bool visible)
{
    // IsVisible(FALSE) asks for the element's own state, not that of its parents. Comparing it
    // with FALSE first turns any nonzero BOOL into true, so it can be matched against a bool.
    if (wnd && (wnd->IsVisible(FALSE) != FALSE) != visible)
        wnd->SetVisible(visible ? TRUE : FALSE, TRUE);
}

// The teacher shows the second camera or shares the screen.
bool TeacherShowsSecondStream(CRoomModel* room)
{
    TeacherPtr teacher = room->GetTeacher();
    return teacher && (teacher->IsShowHighmeter() || teacher->IsShareScreen());
}

// One tab while the tabs are made.
struct STabItem {
    bool isDefault = false;
    bool showTip = false;
    std::wstring caption;
    int tabId = 0;
};

}  // namespace

// ---- plug-in buttons

void CLivePluginCtrlWnd::OnRegionCreated()
{
    m_courseware = FindChildByName2<SOUI::SWindow>(L"btn_courseware");
    m_codingPage = FindChildByName2<SOUI::SWindow>(L"btn_codingpage");
    if (m_courseware)
        m_courseware->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CLivePluginCtrlWnd::_OnCourseware, this);
    if (m_codingPage)
        m_codingPage->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CLivePluginCtrlWnd::_OnCodingPage, this);
    // Only the checks are set at creation; visibility waits for the first command that runs
    // Update.
    _UpdateChecks();
}

bool CLivePluginCtrlWnd::_OnCourseware(SOUI::EventArgs*)
{
    RaiseCommand(UICMD_SHOW_COURSEWARE);
    return true;
}

bool CLivePluginCtrlWnd::_OnCodingPage(SOUI::EventArgs*)
{
    RaiseCommand(UICMD_SHOW_CODING_PAGE);
    return true;
}

int CLivePluginCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_SHARE_STATE_CHANGED:
    case UICMD_UPDATE_SHOW_HIGHMETER:
    case UICMD_STU_SHARE_CHANGED:
    case UICMD_CLASS_MODE_CHANGED:
    case UICMD_PLUGIN_PAGE_CHANGED:
        Update();
        break;
    default:
        break;
    }
    return 0;
}

// Page 0 counts as courseware because CLivePluginRealWnd::Update turns 0 into 1, and the button
// should look the same before and after that. Page 2 checks only the coding button, and a number
// such as 3 checks neither.
void CLivePluginCtrlWnd::_UpdateChecks()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    const int page = room->GetPluginPage();
    if (m_courseware)
        m_courseware->SetCheck(page == 0 || page == 1);
    if (m_codingPage)
        m_codingPage->SetCheck(page == 2);
}

void CLivePluginCtrlWnd::Update()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    _UpdateChecks();
    const uint32_t flags = room->GetClassPageFlags();
    const bool anyPage = (flags & (kCoursewarePage | kCodingPage)) != 0;
    bool buttons = false;
    bool visible = false;
    // Buttons make sense only when there are two pages to choose from. For a teacher, flags 1 show
    // the region without buttons and flags 3 show both. A student gets no buttons, and the region
    // itself only in class mode 1.
    if (IsTeacher()) {
        buttons = (flags & kCoursewarePage) && (flags & kCodingPage);
        visible = anyPage;
    } else {
        visible = room->GetClassMode() == 1 && anyPage;
    }
    for (SOUI::SWindow* button : {m_courseware, m_codingPage})
        if (button)
            button->SetVisible(buttons ? TRUE : FALSE, TRUE);
    SetVisibleIfChanged(this, visible);
}

// ---- plug-in pages

CLivePluginRealWnd::~CLivePluginRealWnd() = default;

void CLivePluginRealWnd::OnRegionCreated()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    m_pages = data ? data->GetPluginPageInfoMgr() : nullptr;
    // Leaving here keeps m_tabContainer null, and CreatePluginTabs then returns false.
    if (!m_pages)
        return;
    m_content = FindChildByName2<SOUI::SWindow>(L"wnd_container");
    CreateTabContainer();
}

void CLivePluginRealWnd::CreateTabContainer()
{
    m_tabBar = FindChildByName2<TAVIX::SPluginTabViewTipWnd>(L"viewTipWnd");
    if (m_tabBar)
        m_tabBar->SetRefreshCallback([] { return false; });  // Roomvane's tabs never reload
    if (m_content) {
        // The position string stretches the container over the whole content window. The cast
        // gives null when the kit built an element of another class, which is logged below.
        m_tabContainer = dynamic_cast<TAVIX::SPluginTabContainerWnd*>(
            m_content->CreateChildren(L"<pluginTabContainer pos=\"0, 0, -0, -0\"/>"));
        if (m_tabContainer)
            m_tabContainer->SetVisible(TRUE, TRUE);
        else
            GLog::ErrorLog("CLivePluginRealWnd::CreateTabContainer: the tab container was not made");
    } else {
        GLog::ErrorLog("CLivePluginRealWnd::CreateTabContainer: no wnd_container, the region gets no tabs");
    }
    if (m_tabBar)
        m_tabBar->ShowTabBar(true);
}

void CLivePluginRealWnd::OnDestroy()
{
    // Marking the message unhandled lets it go on to ALiveRegion's map and the kit after the
    // current page's host window is hidden.
    SetMsgHandled(FALSE);
    if (m_tabContainer)
        m_tabContainer->HideCurrentHostWnd();
}

int CLivePluginRealWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_SHARE_STATE_CHANGED:
    case UICMD_UPDATE_SHOW_HIGHMETER:
    case UICMD_STU_SHARE_CHANGED:
    case UICMD_CLASS_MODE_CHANGED:
    case UICMD_STU_SHARE_VIDEO_CHANGED:
    case UICMD_PLUGIN_PAGE_CHANGED:
        Update();
        break;
    default:
        break;
    }
    return 0;
}

// Called on every Update. It does nothing until both the container and a non-empty list exist, so
// an early command does not use up the single creation.
bool CLivePluginRealWnd::CreatePluginTabs()
{
    if (!m_tabContainer || !m_pages || m_pages->GetPageList().empty())
        return false;
    if (m_tabsCreated)
        return true;
    // Set before the loop and not reset, so a page that cannot be made is skipped without a retry,
    // and records added to the list later get no tab.
    m_tabsCreated = true;

    const SOUI::CRect rect = m_content ? m_content->GetWindowRect() : SOUI::CRect();
    SOUI::ISwndContainer* host = m_content ? m_content->GetContainer() : nullptr;
    const HWND hostHwnd = host ? host->GetHostHwnd() : nullptr;
    std::vector<STabItem> items;
    for (PluginPageRecord* record : m_pages->GetPageList()) {
        // The list stays empty until a page succeeds. If the first record fails and the second
        // works, both are marked default, but only the second becomes a tab.
        if (items.empty())
            record->isDefault = 1;  // the first page that gets a tab is the default
        TAVIX::CPluginTabPage* page = m_tabContainer->CreatePage(*record, false, &rect);
        if (!page) {
            GLog::ErrorLogFmt("CLivePluginRealWnd::CreatePluginTabs: no page, index=%d showType=%d", record->index,
                              record->showType);
            continue;
        }
        // Only web pages own a browser, and it needs the native window that hosts this region.
        if (auto* web = dynamic_cast<TAVIX::SCefPluginWrap*>(page)) {
            if (TAVIX::CefWnd* browser = web->GetBrowser())
                browser->SetHostHwnd(hostHwnd);
        }
        STabItem item;
        item.isDefault = record->isDefault != 0;
        item.showTip = record->showType == 0 || record->showType == 5;
        item.caption = record->name;
        item.tabId = record->index;
        items.push_back(item);
    }
    // Tabs are added in a second pass, after the pages exist, and the container is bound last.
    // Without a strip the pages are still made and can be selected.
    if (m_tabBar) {
        for (const STabItem& item : items)
            m_tabBar->AddTab(item.tabId, item.caption, item.showTip, item.isDefault);
        m_tabBar->BindTabContainer(static_cast<TAVIX::SPluginTabContainerWnd*>(m_tabContainer));
        m_tabBar->ShowTabBar(true);
    }
    m_tabContainer->Select(0);
    m_tabContainer->SetActive(true);
    GLog::InfoLogFmt("CLivePluginRealWnd::CreatePluginTabs: tabs=%d", int(items.size()));
    return true;
}

void CLivePluginRealWnd::_SelectTab(int tabId)
{
    if (!m_tabContainer)
        return;
    // The container leaves no page current for an id it does not hold; keep
    // the page on show then.
    if (!m_tabContainer->GetItem(tabId)) {
        GLog::InfoLogFmt("CLivePluginRealWnd::Update: no tab for the page, tabId=%d", tabId);
        return;
    }
    m_tabContainer->Select(tabId);
}

// Tabs are created before one is selected, because _SelectTab ignores an id the container does not
// hold. Visibility is decided afterwards and does not depend on whether any tab was made.
void CLivePluginRealWnd::Update()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    CreatePluginTabs();

    switch (room->GetPluginPage()) {
    case 0:
        // Page 0 means nothing was chosen yet; writing 1 back makes courseware the explicit
        // choice. Tab ids are one below page numbers, so page 1 selects tab 0 and page 2 selects
        // tab 1.
        room->SetPluginPage(1);
        _SelectTab(0);
        break;
    case 1:
        _SelectTab(0);
        break;
    case 2:
        _SelectTab(1);
        break;
    default:
        break;
    }

    StuShareState& share = room->GetStuShareState();
    bool visible = false;
    if (IsTeacher()) {
        // For the teacher, a student's share always hides the pages. The teacher's own second
        // stream hides them except in sub-mode 1: sharing the screen in sub-mode 2 hides them, in
        // sub-mode 1 it does not.
        visible = !((TeacherShowsSecondStream(room) && room->GetClassSubMode() != 1) || share.IsSharing());
    } else {
        // A student loses the pages to another student's share only when it goes to all students;
        // an unknown self counts as another student. The sharing student, or one the share is not
        // meant for, falls through to the class mode test. The teacher's second stream is
        // considered only while no student shares.
        StudentPtr self = room->GetSelfStudent();
        const bool othersShareToAll =
            share.IsSharing() && (!self || self->GetUid() != share.GetUid()) && share.IsToAllStudent();
        if (othersShareToAll)
            visible = false;
        else if (!share.IsSharing() && TeacherShowsSecondStream(room))
            visible = false;
        else
            visible = room->GetClassMode() == 1;
    }
    SetVisibleIfChanged(this, visible);
}

// ---- placeholders

int COccupationRealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id != UICMD_UPDATE_LAYOUT && id != UICMD_STU_SHARE_CHANGED)
        return 0;
    CRoomModel* room = Room();
    // Other bits do not count: flags 4 still show the placeholder, flags 1, 2 or 3 hide it.
    if (room)
        SetVisibleIfChanged(this, (room->GetClassPageFlags() & (kCoursewarePage | kCodingPage)) == 0);
    return 0;
}

int COccupationCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_SHARE_STATE_CHANGED:
    case UICMD_UPDATE_SHOW_HIGHMETER:
    case UICMD_STU_SHARE_CHANGED:
    case UICMD_CLASS_MODE_CHANGED:
        Update();
        break;
    default:
        break;
    }
    return 0;
}

void COccupationCtrlWnd::Update()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    bool visible = false;
    // A teacher never sees this placeholder. A student sees it in mode 0 with sub-mode 0, or in
    // any mode when the model has a teacher who is not in the channel.
    if (!IsTeacher()) {
        TeacherPtr teacher = room->GetTeacher();
        visible = (room->GetClassMode() == 0 && room->GetClassSubMode() == 0) || (teacher && !teacher->IsInChannel());
    }
    SetVisibleIfChanged(this, visible);
}
