/*
 * Runs the main classroom window: it receives commands from other threads, builds the layers above
 * the video area, keeps their positions in step and takes the room down at the end. Commands come
 * in through PostEvent (queued) or SendEvent (waits), pass through OnEvent on the window's thread,
 * and go on to the three layers where the window does not handle them alone. The two command
 * stores and the window handle are shared under m_cmdLock; the layer pointers stay null until
 * StartUpdateClassRoom. ExitRoom is the one way out, and its flag m_exiting is tested again after
 * each modal loop, because an exit can run inside one.
 */
#include "roomvane/live_dlg.h"

#include <string>
#include <utility>
#include <vector>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/data_center.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_texts.h"
#include "classroom/signalling/signalling.h"
#include "classroom_ui/live_layers.h"
#include "classroom_ui/live_message_box.h"
#include "common/system_utils.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/plugin_header.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_page_info.h"
#include "shell/texts.h"
#include "shell/web_address.h"
#include "webapi/web_request_core.h"

namespace {

using TAVIX::IsWebAddress;
using TAVIX::SchemeOf;
using TAVIX::Text;

const int kTeacherIdentity = 1;
// How long the exit waits for the leave request beyond its own pauses.
const unsigned kLeaveWaitMs = 2000;

SControlCenter* Center() { return SControlCenter::GetInstance(); }

CRoomModel* Room()
{
    SControlCenter* center = Center();
    return center ? center->GetRoomModel() : nullptr;
}

CRoomUILogic* Commands()
{
    SControlCenter* center = Center();
    return center ? center->GetRoomUILogic() : nullptr;
}

// Returns 0 when the controller or the login logic is missing, so IsTeacher is then false and the
// window falls back to the view for non-teachers.
int Identity()
{
    SControlCenter* center = Center();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login ? login->GetIdentity() : 0;
}

bool IsTeacher() { return Identity() == kTeacherIdentity; }

// Keeps the query and fragment of a page address out of the log. For example "page.html?x=1#b"
// gives "page.html"; with neither character present the search returns npos and the whole string
// is kept.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// SetPos and Show accept a null element, so callers can pass the result of a failed lookup in the
// layout straight on.
void SetPos(SOUI::SWindow* wnd, const wchar_t* pos)
{
    if (wnd)
        wnd->SetAttribute(L"pos", pos);
}

void Show(SOUI::SWindow* wnd, bool visible)
{
    if (wnd)
        wnd->SetVisible(visible ? TRUE : FALSE, TRUE);
}

// Converts both corners, so the size is kept. With the client origin at screen point (100,50), the
// rectangle {0,0,800,600} becomes {100,50,900,650}.
RECT ToScreen(HWND hwnd, const RECT& rc)
{
    POINT tl = {rc.left, rc.top}, br = {rc.right, rc.bottom};
    ClientToScreen(hwnd, &tl);
    ClientToScreen(hwnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

CLiveDlg::CLiveDlg() : SOUI::SHostWnd(L"LAYOUT:XML_LIVEWND")
{
    SControlCenter* center = Center();
    if (center && center->GetUILogic())
        center->GetUILogic()->SetOwnerWindow(this);
    else
        GLog::ErrorLog("CLiveDlg::CLiveDlg: no role UI logic to own");
}

// Frees what the transport still holds, then both message boxes, and last takes back the owner
// pointer set in the constructor. The sent entries are swapped out under the lock and freed
// outside it.
CLiveDlg::~CLiveDlg()
{
    DropQueuedCommands();
    std::map<WPARAM, std::unique_ptr<UICmdParams>> sent;
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        sent.swap(m_sent);
    }
    // FreeCommandRecord gets the id with the parameter, because the id decides which type the
    // number points to, as in OnEvent.
    for (auto& entry : sent)
        FreeCommandRecord(entry.second->id, entry.second->param);
    if (m_noticeBox) {
        if (m_noticeBox->IsWindow())
            m_noticeBox->DestroyWindow();
        m_noticeBox->Release();
    }
    if (m_fatalBox) {
        if (m_fatalBox->IsWindow())
            m_fatalBox->DestroyWindow();
        m_fatalBox->Release();
    }
    SControlCenter* center = Center();
    if (center && center->GetUILogic())
        center->GetUILogic()->SetOwnerWindow(nullptr);
}

// ---- transport

bool CLiveDlg::PostEvent(unsigned id, INT_PTR param)
{
    // Held until the message is posted. The lock keeps another thread from adding or taking an
    // entry in between, so pop_back on failure removes exactly the entry pushed here.
    std::lock_guard<std::mutex> hold(m_cmdLock);
    // On a false result the record still belongs to the caller, here as well as after a failed
    // post. On true the window owns it.
    if (!m_cmdHwnd)
        return false;
    auto pair = std::make_unique<UICmdParams>();
    pair->id = id;
    pair->param = param;
    m_posted.push_back(std::move(pair));
    if (::PostMessageW(m_cmdHwnd, UM_LIVE_POST_EVENT, 0, 0))
        return true;
    GLog::ErrorLogFmt("CLiveDlg::PostEvent: post failed, id=%u error=%lu", id, GetLastError());
    m_posted.pop_back();  // the record stays the caller's
    return false;
}

// Runs a command and returns after it has been handled. Unlike PostEvent it takes the record over
// in every case: delivered, dropped for lack of a window, or not taken by the window. The caller
// must not free or use it afterwards.
void CLiveDlg::SendEvent(unsigned id, INT_PTR param)
{
    HWND hwnd = nullptr;
    WPARAM ticket = 0;
    bool here = false;
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        hwnd = m_cmdHwnd;
        // A call from the window's own thread runs OnEvent directly and needs no ticket. It can
        // therefore overtake commands that are still waiting in m_posted.
        here = hwnd && GetCurrentThreadId() == m_uiThread;
        if (hwnd && !here) {
            ticket = ++m_lastTicket;
            auto pair = std::make_unique<UICmdParams>();
            pair->id = id;
            pair->param = param;
            // The entry is stored before the message goes out, and the lock is released before the
            // send. OnSentEvent takes the same lock on the window's thread, so holding it across
            // the send would block both threads.
            m_sent[ticket] = std::move(pair);
        }
    }
    if (!hwnd) {
        GLog::ErrorLogFmt("CLiveDlg::SendEvent: no window, id=%u dropped", id);
        FreeCommandRecord(id, param);
        return;
    }
    if (here) {
        OnEvent(id, param);
        return;
    }
    ::SendMessageW(hwnd, UM_LIVE_SEND_EVENT, ticket, 0);
    // A send the window did not take (it went meanwhile) takes its entry back.
    std::unique_ptr<UICmdParams> left;
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        auto it = m_sent.find(ticket);
        if (it != m_sent.end()) {
            left = std::move(it->second);
            m_sent.erase(it);
        }
    }
    if (left) {
        GLog::ErrorLogFmt("CLiveDlg::SendEvent: not delivered, id=%u dropped", id);
        FreeCommandRecord(left->id, left->param);
    }
}

// One message drains the whole queue. After three quick posts the first message may run all three
// commands, and the other two messages then find the queue empty and do nothing.
LRESULT CLiveDlg::OnPostedEvents(UINT, WPARAM, LPARAM)
{
    // Runs what this window queued, in order; the message's parameters are
    // never read.
    for (;;) {
        std::unique_ptr<UICmdParams> pair;
        {
            // Locked for one entry at a time and released before OnEvent, because a command may
            // itself call PostEvent, which locks this non-recursive mutex. What it adds is picked
            // up by the same loop.
            std::lock_guard<std::mutex> hold(m_cmdLock);
            if (!m_cmdHwnd || m_posted.empty())
                break;
            pair = std::move(m_posted.front());
            m_posted.pop_front();
        }
        OnEvent(pair->id, pair->param);
        if (m_exiting)
            break;  // a command ended the window; what is left goes with it
    }
    return 0;
}

// The message carries a ticket number, and the command is looked up in m_sent. Removing the entry
// before running it tells SendEvent that the record was taken, so it is not freed a second time
// there.
LRESULT CLiveDlg::OnSentEvent(UINT, WPARAM ticket, LPARAM)
{
    std::unique_ptr<UICmdParams> pair;
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        auto it = m_sent.find(ticket);
        if (it == m_sent.end())
            return 0;  // not a send of this process
        pair = std::move(it->second);
        m_sent.erase(it);
    }
    OnEvent(pair->id, pair->param);
    return 0;
}

// Swaps the queue out under the lock and frees the records after it, which keeps the lock short.
// Calling it again on an empty queue is harmless, and both OnDestroy and the destructor do so.
void CLiveDlg::DropQueuedCommands()
{
    std::deque<std::unique_ptr<UICmdParams>> dropped;
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        dropped.swap(m_posted);
    }
    if (!dropped.empty())
        GLog::InfoLogFmt("CLiveDlg: %d queued commands dropped", int(dropped.size()));
    for (auto& pair : dropped)
        FreeCommandRecord(pair->id, pair->param);
}

// Counts commands not yet started. A running one is not included, since both message handlers take
// it out first, and neither is a same-thread SendEvent, which stores no entry.
size_t CLiveDlg::QueuedCommandCount() const
{
    std::lock_guard<std::mutex> hold(m_cmdLock);
    return m_posted.size() + m_sent.size();
}

// ---- the command table

int CLiveDlg::OnEvent(unsigned id, INT_PTR param)
{
    // The records this window frees, exactly once, whatever happens below.
    std::unique_ptr<ToastInfo> toast;
    std::unique_ptr<_ErrorShowData> error;
    std::unique_ptr<std::wstring> hideText;
    // Ownership is taken before the exit test below, so the early return frees the record too. A
    // new command that carries an allocated record needs a branch here as well as a case in the
    // switch.
    if (param) {
        if (id == UICMD_SHOW_TOAST)
            toast.reset(reinterpret_cast<ToastInfo*>(param));
        else if (id == UICMD_SHOW_ERROR || id == UICMD_SHOW_FATAL_ERROR)
            error.reset(reinterpret_cast<_ErrorShowData*>(param));
        else if (id == UICMD_HIDE_MESSAGE)
            hideText.reset(reinterpret_cast<std::wstring*>(param));
    }
    if (m_exiting || !IsWindow()) {
        GLog::InfoLogFmt("CLiveDlg::OnEvent: id=%u dropped, the window is leaving", id);
        return 0;
    }
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
        // The layers are moved first, so they already have their new place and size when the
        // forwarded command makes them arrange their content.
        SyncLayerPositions();
        ForwardEvent(id, param);
        UpdateClassStatusToast();
        break;
    case UICMD_SHARE_STATE_CHANGED:
    case UICMD_CLASS_MODE_CHANGED:
    case UICMD_STU_SHARE_VIDEO_CHANGED:
        ForwardEvent(id, param);
        UpdateClassStatusToast();
        break;
    case UICMD_START_UPDATE_CLASSROOM:
        StartUpdateClassRoom();
        UpdateClassStatusToast();
        break;
    case UICMD_SHOW_TOAST:
        if (toast)
            ShowToast(*toast);
        break;
    case UICMD_SHOW_ERROR:
        if (error)
            ShowNotice(*error);
        break;
    case UICMD_HIDE_MESSAGE:
        HideNotice();
        break;
    case UICMD_SHOW_FATAL_ERROR:
        if (error)
            ShowFatalError(*error);
        break;
    case UICMD_CLASS_FINISHED:
        ExitRoom();
        break;
    case UICMD_LOCAL_RECORDING:
        UpdateRecordingMarks();
        ForwardEvent(id, param);
        break;
    default:
        ForwardEvent(id, param);
        break;
    }
    return 0;
}

// Offers the command to the layers from the lowest to the top one. A layer that does not exist
// yet, or that OnDestroy has cleared, is skipped, so commands before StartUpdateClassRoom reach
// none of them.
void CLiveDlg::ForwardEvent(unsigned id, INT_PTR param)
{
    if (m_realLayer)
        static_cast<ICommandHandler*>(m_realLayer)->OnCommand(id, param);
    if (m_ctrlLayer)
        static_cast<ICommandHandler*>(m_ctrlLayer)->OnCommand(id, param);
    if (m_topLayer)
        static_cast<ICommandHandler*>(m_topLayer)->OnCommand(id, param);
}

// ---- start-up

int CLiveDlg::OnCreate(LPCREATESTRUCT)
{
    {
        // From here on PostEvent and SendEvent accept commands. Handle and thread id are set
        // together under the lock, because SendEvent compares the thread id whenever it sees a
        // handle.
        std::lock_guard<std::mutex> hold(m_cmdLock);
        m_cmdHwnd = m_hWnd;
        m_uiThread = GetCurrentThreadId();
    }
    m_clientView = FindChildByName(L"wnd_selfclient");
    m_loadingView = FindChildByName(L"wnd_classloading");
    m_toast = FindChildByName(L"text_toast");
    // Marks the message as not handled, so that the host window's own creation code still runs.
    SetMsgHandled(FALSE);
    return 0;
}

BOOL CLiveDlg::OnInitDialog(HWND, LPARAM)
{
    // Saved because the branch for older systems below replaces the whole extended style. ExitRoom
    // puts it back under the same version test, so the two conditions must stay alike.
    m_savedExStyle = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    if (IsVistaSP2OrGreater())
        SetWindowAppUserModelId(m_hWnd, L"tavixApp");
    else
        SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~LONG_PTR(WS_CAPTION));
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Placed hidden: its WM_SIZE comes while the layout is not ready yet and
    // is consumed, so the tree is laid out here once.
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, work.left, work.top, work.right - work.left, work.bottom - work.top,
                   SWP_HIDEWINDOW);
    m_layoutReady = true;
    UpdateRootLayout();
    ShowWindow(SW_SHOW);

    m_clientView = FindChildByName(L"wnd_selfclient");
    m_loadingView = FindChildByName(L"wnd_classloading");
    m_recordMark = FindChildByName2<SOUI::SImageWnd>(L"img_record");
    m_recordAnimation = FindChildByName2<SOUI::SGifPlayer>(L"ani_record");
    m_finishButton = FindChildByName(L"btn_exit");
    if (IsTeacher()) {
        SetPos(m_recordAnimation, L"]-0dp,0dp");
        Show(m_recordMark, false);
        Show(m_recordAnimation, false);
    } else {
        Show(m_recordMark, false);
        Show(m_recordAnimation, false);
        // Only a teacher can finish the class, so the button is hidden from others.
        // UpdateRecordingMarks also returns early for them, which leaves both recording marks
        // hidden as set here.
        Show(m_finishButton, false);
    }
    m_statusText = FindChildByName(L"text_class_status_toast");
    m_toast = FindChildByName(L"text_toast");
    StartUi();
    return 0;
}

// The order counts: the window is registered with the command logic before the class query starts,
// so that commands following from the query can find it.
void CLiveDlg::StartUi()
{
    SControlCenter* center = Center();
    if (!center) {
        GLog::ErrorLog("CLiveDlg::StartUi: no controller");
        return;
    }
    if (CRoomLogic* logic = center->GetRoomLogic())
        logic->CheckRtcRtm();
    if (CRoomUILogic* commands = center->GetRoomUILogic())
        commands->SetLiveDlg(this);
    if (CLoginLogic* login = center->GetLoginLogic())
        login->QueryClassInfo();
}

// Tears down in the reverse direction of StartUi: the logoff notice goes out while the signal room
// is still joined, then both rooms are left, the window is unregistered, and the engines stop
// last.
void CLiveDlg::StopUi()
{
    SControlCenter* center = Center();
    if (!center)
        return;
    if (CRtmHandleMessageMgr* signals = center->GetRtmHandleMessageMgr())
        signals->NotifyUserLogoff();
    CRoomLogic* logic = center->GetRoomLogic();
    if (logic) {
        logic->LeaveRtcRoom();
        logic->LeaveSignalRoom();
    }
    if (CRoomUILogic* commands = center->GetRoomUILogic())
        commands->SetLiveDlg(nullptr);
    if (logic)
        logic->StopRtcRtm();
}

void CLiveDlg::StartUpdateClassRoom()
{
    // Guards against a repeated command. A second pass would create another pair of layer windows
    // and add the class plugins again.
    if (m_roomSetUp) {
        GLog::InfoLog("CLiveDlg::StartUpdateClassRoom: the class room is set up already");
        return;
    }
    m_roomSetUp = true;
    GLog::InfoLog(">>> StartUpdateClassRoom");
    Show(m_clientView, true);
    Show(m_loadingView, false);
    // Builds the page list as well as checking it. AddClassPlugins further down reads its ids from
    // that list, so this call has to stay ahead of it.
    CheckClassPluginsInstalled();

    m_realLayer = FindChildByName2<CRealWndLayer>(L"realWndlayer");
    if (m_clientView) {
        SOUI::SWindow* made = m_clientView->CreateChildren(
            L"<realwnd name=\"liveCtrlLayer\" pos=\"0dp,0dp,-0dp,-0dp\" focusable=\"0\" wndclass=\"ctrlWndLayer\" "
            L"wndname=\"liveCtrlLayer\" layeredWindow=\"1\"/>");
        m_ctrlLayerWnd = dynamic_cast<SOUI::SRealWnd*>(made);
        // GetData returns an untyped pointer, so this cast is unchecked. The wndclass name in the
        // XML above and the type named here must be changed together.
        m_ctrlLayer = m_ctrlLayerWnd ? static_cast<CCtrlWndLayer*>(m_ctrlLayerWnd->GetData()) : nullptr;
    }
    SOUI::SWindow* made = GetRoot()->CreateChildren(
        L"<realwnd name=\"liveTopLayer\" pos=\"0dp,0dp,-0dp,-0dp\" focusable=\"0\" msgTransparent=\"1\" "
        L"wndclass=\"topWndLayer\" wndname=\"liveTopLayer\" layeredWindow=\"1\"/>");
    m_topLayerWnd = dynamic_cast<SOUI::SRealWnd*>(made);
    m_topLayer = m_topLayerWnd ? static_cast<CTopWndLayer*>(m_topLayerWnd->GetData()) : nullptr;
    if (!m_ctrlLayer || !m_topLayer)
        GLog::ErrorLogFmt("CLiveDlg::StartUpdateClassRoom: a layer is missing, control=%d top=%d", m_ctrlLayer ? 1 : 0,
                          m_topLayer ? 1 : 0);

    // The metrics are computed before the layout command goes out, so the layers and the screen
    // rectangles start from the current client size.
    UpdateLayoutMetrics();
    OnEvent(UICMD_UPDATE_LAYOUT, 0);
    m_layoutReady = true;
    AddClassPlugins();
    if (CRoomUILogic* commands = Commands())
        commands->OnCommand(UICMD_STU_SHARE_CHANGED, 0);
    CRoomModel* room = Room();
    // A one-shot timer: OnTimer kills it on its first tick and then issues UICMD_START_CLASS,
    // about two seconds after set-up. ExitRoom and OnDestroy both stop it if the window goes
    // earlier.
    if (IsTeacher() && room && room->GetClassRoomStatus() == 1)
        SetTimer(kStartClassTimer, 2000);
}

// Rebuilds the page list and looks for a tool that is present but not installed, stopping at the
// first. An id the plugin manager does not know is passed over and does not count as missing, and
// without a data center the answer is true.
bool CLiveDlg::CheckClassPluginsInstalled()
{
    SControlCenter* center = Center();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    if (!data)
        return true;
    CPluginPageInfoMgr* pages = data->GetPluginPageInfoMgr();
    pages->Clear();
    BuildClassPluginPages();
    CPluginManagerEx* plugins = center->GetPluginManager();
    bool installed = true;
    for (int id : pages->GetPluginIds()) {
        PluginHeader* tool = plugins ? plugins->FindPlugin(id) : nullptr;
        if (tool && !tool->IsInstalled()) {
            GLog::InfoLogFmt("CLiveDlg::CheckClassPluginsInstalled: tool %d is not installed", id);
            installed = false;
            break;
        }
    }
    if (!installed) {
        // Shown once the class room is set up, so that what its loop runs
        // reaches the layers.
        SOUI::SApplication::getSingleton().PostSwndTask(GetRoot()->GetSwnd(), [this](SOUI::SWindow*) {
            if (m_exiting)
                return;
            SOUI::SMessageBox(nullptr, Text(L"@string/plginstall_notinstalled").c_str(),
                              Text(L"@string/tip_common_header").c_str(), MB_OK);
        });
    }
    return installed;
}

// Turns the lesson record into at most two pages, the lesson page before the coding page. With
// both present they get positions 0 and 1 and flags 1 and 2; with no lesson page the coding page
// moves to position 0 but keeps flag 2.
void CLiveDlg::BuildClassPluginPages()
{
    SControlCenter* center = Center();
    CRoomModel* room = Room();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    if (!room || !data)
        return;
    CPluginPageInfoMgr* pages = data->GetPluginPageInfoMgr();
    const LessonInfo lesson = room->GetLessonInfo();
    int position = 0;
    // The position serves as both index and web id and rises only when a page is really added, so
    // a rejected address leaves no gap in the numbering.
    auto add = [&](int showType, int pCode, const std::string& url, uint32_t flag) {
        PluginPageRecord record;
        record.isDefault = 1;
        record.showType = showType;
        record.pCode = pCode;
        record.url = Utf8ToWide(url.c_str());
        record.index = position;
        record.webId = position;
        pages->AddPage(record);
        room->AddClassPageFlag(flag);
        GLog::InfoLogFmt("CLiveDlg::BuildClassPluginPages: page %d added, showType=%d pCode=%d address=%s", position,
                         showType, pCode, WithoutQuery(url).c_str());
        ++position;
    };
    if (!lesson.webUrl.empty()) {
        if (IsWebAddress(lesson.webUrl))
            add(0, 0, lesson.webUrl, 1);
        else
            GLog::ErrorLogFmt("CLiveDlg::BuildClassPluginPages: lesson page not added, scheme=%s",
                              SchemeOf(lesson.webUrl).c_str());
    }
    if (lesson.codingType != 0) {
        // Type 1 gives show type 0 and needs a web address. Any other non-zero type gives show
        // type 3, for which the address is not tested and may be empty.
        const int showType = lesson.codingType == 1 ? 0 : 3;
        if (showType == 0 && !IsWebAddress(lesson.codingUrl))
            GLog::ErrorLogFmt("CLiveDlg::BuildClassPluginPages: coding page not added, scheme=%s",
                              SchemeOf(lesson.codingUrl).c_str());
        else
            add(showType, lesson.codingIde, lesson.codingUrl, 2);
    }
    GLog::InfoLogFmt("CLiveDlg::BuildClassPluginPages: %d pages", position);
}

void CLiveDlg::AddClassPlugins()
{
    SControlCenter* center = Center();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    CPluginManagerEx* plugins = center ? center->GetPluginManager() : nullptr;
    if (!data || !plugins)
        return;
    for (int id : data->GetPluginPageInfoMgr()->GetPluginIds())
        plugins->AddClassPlugin(id);
}

// ---- layout

void CLiveDlg::SyncLayerPositions()
{
    if (!m_clientView || !m_realLayer)
        return;
    auto place = [this](SOUI::SHostWnd* layer, const SOUI::CRect& rc) {
        if (!layer || !layer->IsWindow())
            return;
        POINT tl = {rc.left, rc.top};
        ClientToScreen(m_hWnd, &tl);
        layer->SetWindowPos(nullptr, tl.x, tl.y, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(m_ctrlLayer, m_realLayer->GetClientRect());
    place(m_topLayer, GetRoot()->GetClientRect());
    UpdateScreenRects();
}

// Update has to come first, because UpdateScreenRects reads the centre and client rectangles it
// calculates.
void CLiveDlg::UpdateLayoutMetrics()
{
    SControlCenter* center = Center();
    LiveLayoutInfo* metrics = center ? center->GetLayoutMetrics() : nullptr;
    if (!metrics)
        return;
    RECT client = {0, 0, 0, 0};
    GetClientRect(&client);
    metrics->Update(client, GetScale());
    UpdateScreenRects();
}

// The stored screen rectangles go stale when the window merely moves, so SyncLayerPositions calls
// this on each move as well as on layout changes.
void CLiveDlg::UpdateScreenRects()
{
    SControlCenter* center = Center();
    LiveLayoutInfo* metrics = center ? center->GetLayoutMetrics() : nullptr;
    if (!metrics || !IsWindow())
        return;
    metrics->SetShareScreenRect(ToScreen(m_hWnd, metrics->GetCentreRect()));
    metrics->SetRecordRect(ToScreen(m_hWnd, metrics->GetClientRect()));
}

void CLiveDlg::OnSize(UINT type, SOUI::CSize)
{
    if (!m_layoutReady)
        return;  // consumed
    SetMsgHandled(FALSE);  // the host lays its elements out
    if (type != SIZE_MINIMIZED && type != SIZE_MAXHIDE)
        GLog::InfoLog("CLiveDlg::OnSize");
    if (type == SIZE_RESTORED) {
        UpdateRootLayout();
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

void CLiveDlg::OnMove(SOUI::CPoint) { SyncLayerPositions(); }

void CLiveDlg::OnTimer(UINT_PTR id)
{
    if (id == kStartClassTimer) {
        KillTimer(kStartClassTimer);
        if (CRoomUILogic* commands = Commands())
            commands->OnCommand(UICMD_START_CLASS, 0);
        return;
    }
    if (id == kToastTimer) {
        KillTimer(kToastTimer);
        Show(m_toast, false);
        return;
    }
    SetMsgHandled(FALSE);
}

// ---- what the window shows

void CLiveDlg::UpdateClassStatusToast()
{
    if (!m_statusText)
        return;
    std::wstring text;
    CRoomModel* room = Room();
    if (room) {
        const int mode = room->GetClassMode();
        const int subMode = room->GetClassSubMode();
        const StuShareState share = room->GetStuShareState();
        auto named = [](const wchar_t* id, const std::wstring& name) {
            return roomflow::FormatOneString(Text(id), L"\"" + name + L"\"");
        };
        // Stays null in mode 0, when nobody shares, or when the sharing uid is not in the room's
        // list. The branches below test it before using the name.
        StudentPtr sharer;
        if (mode != 0 && share.IsSharing())
            sharer = room->FindStudentByUid(share.GetUid());
        if (IsTeacher()) {
            if (mode == 0) {
                if (subMode == 1 || subMode == 2)
                    text = Text(L"@string/live_class_toast_sharing_screen");
                else if (subMode == 3)
                    text = Text(L"@string/live_class_toast_live_broadcast");
            } else if (sharer && share.IsToTeacher()) {
                // For a teacher, a share to the teacher alone reads as watching that student; if
                // it also goes to all students, it reads as that student presenting.
                text = share.IsToAllStudent() ? named(L"@string/live_class_toast_presnting_student", sharer->GetName())
                                              : named(L"@string/live_class_toast_watching_student", sharer->GetName());
            }
        } else if (mode == 0) {
            if (subMode >= 1 && subMode <= 3)
                text = Text(L"@string/live_class_toast_teacher_giving_class");
        } else if (StudentPtr self = room->GetSelfStudent(); sharer && self) {
            // The sharing student sees a text about their own share, and only if it goes to the
            // teacher; the other students see the sharer's name.
            if (sharer->GetUid() == self->GetUid()) {
                if (share.IsToTeacher())
                    text = share.IsToAllStudent() ? Text(L"@string/live_class_toast_presnting_to_all")
                                                  : Text(L"@string/live_class_toast_teacher_watching");
            } else {
                text = named(L"@string/live_class_toast_presnting_student", sharer->GetName());
            }
        }
    }
    m_statusText->SetWindowText(text.c_str());
}

// Shows at most one of two marks. Status 0 or 1 hides both; status 3 with a local recording plays
// the animation; the rest, such as status 2 or status 3 without a local recording, shows the still
// image. The animation is stopped whenever it is hidden.
void CLiveDlg::UpdateRecordingMarks()
{
    CRoomModel* room = Room();
    if (!IsTeacher() || !room)
        return;
    const int status = room->GetRecordingStatus();
    if (status == 0 || status == 1) {
        SetPos(m_recordAnimation, L"]-0dp,0dp");
        if (m_recordAnimation)
            m_recordAnimation->StopAnimation();
        Show(m_recordMark, false);
        Show(m_recordAnimation, false);
        return;
    }
    SetPos(m_recordAnimation, L"]-36dp,0dp");
    if (room->IsLocalRecording() && status == 3) {
        Show(m_recordMark, false);
        Show(m_recordAnimation, true);
        if (m_recordAnimation)
            m_recordAnimation->StartAnimation();
    } else {
        Show(m_recordMark, true);
        Show(m_recordAnimation, false);
        if (m_recordAnimation)
            m_recordAnimation->StopAnimation();
    }
}

void CLiveDlg::ShowToast(const ToastInfo& toast)
{
    if (!m_toast)
        return;
    m_toast->SetWindowText(toast.text.c_str());
    Show(m_toast, true);
    // a later toast replaces an earlier one, with its own duration
    KillTimer(kToastTimer);
    // A duration of zero or less becomes 1 ms, so the toast vanishes almost at once. Without the
    // test a negative value would turn into a huge unsigned delay.
    SetTimer(kToastTimer, toast.duration > 0 ? UINT(toast.duration) : 1);
}

// Creates the box on first use and returns the same one afterwards. On failure the slot goes back
// to null, so the next call tries again, and ShowBox accepts the null result.
CLiveMessageBox* CLiveDlg::MakeBox(CLiveMessageBox*& box)
{
    if (box)
        return box;
    box = new CLiveMessageBox;  // our reference, released in the destructor
    if (!box->Create(nullptr, 0, 0, CW_USEDEFAULT, 0, 0, 0)) {
        GLog::ErrorLog("CLiveDlg::MakeBox: the message box was not made");
        box->Release();
        box = nullptr;
        return nullptr;
    }
    // The box is made with Create and not run as a modal dialog, so its dialog initialisation is
    // triggered by hand before it is centred and filled.
    box->SendMessage(WM_INITDIALOG, 0, 0);
    box->CenterWindow(m_hWnd);
    return box;
}

void CLiveDlg::ShowBox(CLiveMessageBox* box, const std::wstring& message, bool leaveOnConfirm)
{
    if (!box)
        return;
    box->SetConfirmContent(message, Text(L"@string/live_msg_messagebox_confirm"), true, leaveOnConfirm);
    box->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(box->m_hWnd);
    box->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CLiveDlg::ShowNotice(const _ErrorShowData& record)
{
    std::lock_guard<std::mutex> hold(m_noticeLock);
    ShowBox(MakeBox(m_noticeBox), record.message, false);
}

// Hides the box without destroying it, since MakeBox hands out the same one for the next notice.
void CLiveDlg::HideNotice()
{
    if (m_noticeBox && m_noticeBox->IsWindow())
        m_noticeBox->ShowWindow(SW_HIDE);
}

// Leaves the class before the message appears, and marks closing as blocked so that the way on is
// the box's confirm button, which is set here to leave.
void CLiveDlg::ShowFatalError(const _ErrorShowData& record)
{
    if (CRoomUILogic* commands = Commands())
        commands->OnCommand(UICMD_LEAVE_CLASS, 0);
    m_closeBlocked = true;
    ShowBox(MakeBox(m_fatalBox), record.message, true);
}

// ---- closing

void CLiveDlg::OnClose()
{
    if (!CanClose() || m_exiting) {
        GLog::InfoLog("CLiveDlg::OnClose: close request dropped");
        return;
    }
    // Set for as long as the question is open, and cleared again whether or not the user agrees.
    m_closing = true;
    int answer = IDOK;
    SControlCenter* center = Center();
    // The question is asked only while the exit code is 0. With any other code the answer keeps
    // its initial IDOK and the window exits without asking.
    if (center && center->GetExitCode() == 0 && center->GetUILogic())
        answer = center->GetUILogic()->MessageBox(Text(L"@string/msgbox_exitClass").c_str(),
                                                  Text(L"@string/tip_common_header").c_str(), MB_OKCANCEL);
    // the box's loop may have run an exit meanwhile
    if (answer == IDOK && !m_exiting)
        ExitRoom();
    m_closing = false;
}

void CLiveDlg::OnDestroy()
{
    {
        std::lock_guard<std::mutex> hold(m_cmdLock);
        // The handle is cleared before the queue is dropped. In the other order a PostEvent in
        // between could still queue a record for a window that is going away.
        m_cmdHwnd = nullptr;
    }
    DropQueuedCommands();
    ::KillTimer(m_hWnd, kStartClassTimer);
    ::KillTimer(m_hWnd, kToastTimer);
    CRoomUILogic* commands = Commands();
    // Unregisters only if this window is still the registered one. After ExitRoom, StopUi has done
    // it already, and a different registered window must not be cleared.
    if (commands && commands->GetLiveDlg() == m_hWnd)
        commands->SetLiveDlg(nullptr);
    // the layers' elements go with the tree; their objects with the handler
    m_realLayer = nullptr;
    m_ctrlLayer = nullptr;
    m_topLayer = nullptr;
    m_ctrlLayerWnd = nullptr;
    m_topLayerWnd = nullptr;
    SetMsgHandled(FALSE);
}

// Takes the room down in fixed steps: leave the class, stop signalling and engines, wait for the
// leave request, shut the controller down, destroy the window, tell the main client. The pauses
// add up to 740 ms, and the wait can add 2000 ms, all on the window's thread.
void CLiveDlg::ExitRoom()
{
    if (m_exiting) {
        GLog::InfoLog("CLiveDlg::ExitRoom: the exit runs already");
        return;
    }
    // Set before anything else, so that commands arriving during the steps below are dropped by
    // OnEvent and a second exit returns at once.
    m_exiting = true;
    GLog::InfoLog(">>> CLiveDlg::ExitRoom");
    KillTimer(kStartClassTimer);
    if (CRoomUILogic* commands = Commands())
        commands->OnCommand(UICMD_LEAVE_CLASS, 0);
    Sleep(200);
    StopUi();
    Sleep(320);
    // The leave request goes out on the engine's worker; the controller's
    // exit would cancel it while it waits.
    if (CWebRequestCore::WaitForLeaveClassEnd(kLeaveWaitMs))
        GLog::InfoLog("CLiveDlg::ExitRoom: the leave request ended");
    else
        GLog::ErrorLogFmt("CLiveDlg::ExitRoom: the leave request did not end within %u ms", kLeaveWaitMs);
    SControlCenter* center = Center();
    if (center) {
        GLog::InfoLog("CLiveDlg::ExitRoom: SControlCenter::Exit");
        center->Exit();
    }
    Sleep(220);
    if (!IsVistaSP2OrGreater())
        SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, m_savedExStyle);
    // Copied into a local before the window is destroyed; the code after DestroyWindow uses no
    // member of this object.
    const int exitCode = center ? center->GetExitCode() : 0;
    DestroyWindow();
    HWND hub = FindWindowW(L"SOUIHOST", L"QMZ_CLASS_MAIN");
    if (hub && ::IsWindow(hub)) {
        GLog::InfoLogFmt("CLiveDlg::ExitRoom: exit code %d to the main client", exitCode);
        ::PostMessageW(hub, UM_MAIN_LIVE_QUIT, WPARAM(exitCode), 0);
    }
}

// Posted, so the button's own handler has returned before OnClose opens its question or destroys
// the window.
void CLiveDlg::OnCloseButton() { PostMessage(WM_CLOSE); }

void CLiveDlg::OnMinButton() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); }

void CLiveDlg::OnExitButton()
{
    CRoomModel* room = Room();
    if (!room || room->IsDevicesDialogOpen() || !room->IsClassStarted())
        return;
    // The exit flag is tested after the question, because its modal loop keeps handling commands
    // and the class may have ended meanwhile. Agreeing finishes the class but does not close the
    // window here; that happens on UICMD_CLASS_FINISHED.
    if (ConfirmFinishClass() && !m_exiting) {
        if (CRoomUILogic* commands = Commands())
            commands->OnCommand(UICMD_FINISH_CLASS, 0);
    }
}

// Works as a toggle: a call while the dialog is open ends it as cancelled and returns, and the
// first call, still waiting in DoModal, then does the clean-up.
void CLiveDlg::OpenDevicesDlg()
{
    if (!CanClose()) {
        GLog::InfoLog("CLiveDlg::OpenDevicesDlg: the window is closing or blocked, no dialog");
        return;
    }
    if (m_devicesDlg) {
        GLog::InfoLog("CLiveDlg::OpenDevicesDlg: a dialog runs already, it ends");
        m_devicesDlg->EndDialog(CLiveDevicesDlg::kResultCancelled);
        return;
    }
    CRoomModel* room = Room();
    m_devicesDlg.Attach(new CLiveDevicesDlg);
    // A second reference for the length of this call, so the dialog object stays alive through its
    // modal loop whatever happens to the member.
    SOUI::SAutoRefPtr<CLiveDevicesDlg> dlg = m_devicesDlg;
    if (room)
        room->SetDevicesDialogOpen(true);
    RECT rc = {};
    GetWindowRect(&rc);
    dlg->SetParentRect(rc);
    CRoomUILogic* commands = Commands();
    HWND parent = commands ? commands->GetLiveDlg() : nullptr;
    const INT_PTR result = dlg->DoModal(parent ? parent : m_hWnd);
    GLog::InfoLogFmt("CLiveDlg::OpenDevicesDlg: the dialog ended with %d", static_cast<int>(result));
    // The class can end inside the dialog's loop: then nothing is applied.
    commands = Commands();
    if (result == CLiveDevicesDlg::kResultSaved && !m_exiting && commands) {
        // The devices are closed before the new choice is applied and opened again after it, so
        // the three commands must keep this order.
        commands->OnCommand(UICMD_CLOSE_LOCAL_DEVICES, 0);
        commands->OnCommand(UICMD_APPLY_DEVICES, 0);
        commands->OnCommand(UICMD_REOPEN_LOCAL_DEVICES, 0);
    }
    // The room is fetched again, since the controller may have shut down during the dialog and the
    // earlier pointer may no longer hold.
    if ((room = Room()) != nullptr)
        room->SetDevicesDialogOpen(false);
    m_devicesDlg = nullptr;
}

// Returns true only for the confirm button. A class that has not started gives false without
// showing the box.
bool CLiveDlg::ConfirmFinishClass()
{
    CRoomModel* room = Room();
    if (!room || !room->IsClassStarted())
        return false;
    SOUI::SAutoRefPtr<CLiveMessageBox> box;
    box.Attach(new CLiveMessageBox(Text(L"@string/live_msg_finish_class_msg"),
                                   Text(L"@string/live_msg_finish_class_ok"),
                                   Text(L"@string/live_msg_finish_class_canncel")));
    return box->DoModal(m_hWnd) == CLiveMessageBox::kResultOk;
}
