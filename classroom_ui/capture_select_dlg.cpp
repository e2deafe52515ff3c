/*
 * Lets the user pick a screen or an application window from two tabs of thumbnails. Opening the
 * dialog starts a worker that refreshes the process-wide source list; a task queued to the UI
 * thread then sends UM_CAPTURE_REFRESH, whose handler copies both lists and shows the current tab.
 * Switching tabs posts the same message, which copies the lists again without a new enumeration.
 * Pressing OK turns the selected record into the result before the dialog ends. A token shared
 * with the worker keeps a late result away from a closed dialog.
 */
#include "classroom_ui/capture_select_dlg.h"

#include <cstring>
#include <vector>

#include "common/guarded.h"
#include "common/thread_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

// Atomic because the UI thread counts a worker in and the worker thread counts itself out.
std::atomic<int> g_runningWorkers{0};
std::atomic<int> g_refreshCount{0};

// What a worker gets from its dialog before it starts; freed by the worker.
struct SCaptureWorkerStart {
    int thumbWidth = 0;
    int thumbHeight = 0;
    HWND dialog = nullptr;
    // A window id rather than a pointer, so the worker holds nothing that dangles when the element
    // goes.
    SOUI::SWND root = 0;
    // Shared ownership keeps the token readable even after the dialog object is gone.
    std::shared_ptr<std::atomic<bool>> alive;
};

// Scale is a percentage: 180 dp at 150 gives 270 pixels.
int DpToPixels(int dp, int scale) { return MulDiv(dp, scale, 100); }

// A screen record's rectangle starts at the screen's origin but has the
// thumbnail's size; the whole area is the monitor's at that origin (the
// record's rectangle when no monitor is there any more).
RECT ScreenArea(const RECT& record)
{
    const POINT origin = {record.left, record.top};
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof(info);
    // With MONITOR_DEFAULTTONULL a point on no monitor gives null instead of a neighbouring
    // monitor's area.
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONULL);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        GLog::ErrorLogFmt("CCaptureSelectDlg: no monitor at %ld,%ld, the record's rectangle is kept", origin.x,
                          origin.y);
        return record;
    }
    return info.rcMonitor;
}

}  // namespace

// ---- the tiles

int CAdapterCaptureList::getCount()
{
    // The adapter does not keep the list alive; once the list is gone the view simply has no
    // tiles.
    std::shared_ptr<CCaptureList> list = m_list.lock();
    return list ? static_cast<int>(list->size()) : 0;
}

bool CAdapterCaptureList::CopyThumbnail(const UTIL::CBitmapData& source, SOUI::IBitmap* target)
{
    const int width = source.GetWidth(), height = source.GetHeight();
    // The buffer must hold four bytes for each pixel: 180 x 160 needs 115200 bytes. The product is
    // computed in size_t, not int. A source that fails here leaves the target untouched.
    if (!target || !source.GetData() || width <= 0 || height <= 0 ||
        static_cast<size_t>(source.GetSize()) < static_cast<size_t>(width) * height * 4)
        return false;
    // Works on a copy, so the alpha change below does not alter the record's own picture.
    std::vector<unsigned char> pixels(source.GetData(), source.GetData() + static_cast<size_t>(width) * height * 4);
    // Bytes 3, 7, 11 and so on are the alpha bytes of successive pixels.
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 0xFF;
    return SUCCEEDED(target->Init(width, height, pixels.data()));
}

void CAdapterCaptureList::getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate)
{
    if (!pItem)
        return;
    // The template is expanded only for an empty tile; a tile that already has children is filled
    // again as it is.
    if (pItem->GetChildrenCount() == 0 && xmlTemplate)
        pItem->CreateChildren(xmlTemplate);
    auto* image = pItem->FindChildByName2<SOUI::SImageWnd>(L"itemimage");
    SOUI::SWindow* text = pItem->FindChildByName(L"itemtext");
    std::shared_ptr<CCaptureList> list = m_list.lock();
    if (!list || position < 0 || static_cast<size_t>(position) >= list->size())
        return;
    const std::shared_ptr<CaptureWndInfo>& record = (*list)[static_cast<size_t>(position)];
    if (!record || !record->thumbnail.bitmap)
        return;  // the tile stays as it is
    if (image) {
        // The tile's existing bitmap is reused and its pixels replaced; a new one is made only for
        // a tile without a picture.
        SOUI::SAutoRefPtr<SOUI::IBitmap> bitmap = image->GetImage();
        if (!bitmap) {
            SOUI::IRenderFactory* factory = SOUI::SApplication::getSingleton().GetRenderFactory();
            SOUI::IBitmap* made = nullptr;
            if (factory && SUCCEEDED(factory->CreateBitmap(&made)) && made)
                bitmap.Attach(made);
        }
        if (bitmap && CopyThumbnail(*record->thumbnail.bitmap, bitmap))
            image->SetImage(bitmap, 0);
    }
    if (text)
        text->SetWindowText(record->title.c_str());
}

// ---- the dialog

CCaptureSelectDlg::CCaptureSelectDlg() : SOUI::SHostDialog(L"LAYOUT:XML_CAPTURESELECTWND") {}

CCaptureSelectDlg::~CCaptureSelectDlg()
{
    // Also covers a dialog object that goes away without OnDestroy having run.
    if (m_alive)
        m_alive->store(false);
}

int CCaptureSelectDlg::RunningWorkerCount() { return g_runningWorkers.load(); }

int CCaptureSelectDlg::RefreshCount() { return g_refreshCount.load(); }

BOOL CCaptureSelectDlg::OnInitDialog(HWND, LPARAM)
{
    if (SOUI::SWindow* screen = FindChildByName(L"btn_screen"))
        screen->SetCheck(m_currentTab == kTabScreens);
    if (SOUI::SWindow* app = FindChildByName(L"btn_app"))
        app->SetCheck(m_currentTab == kTabApps);
    // The null check prepares a view once, so its selection event is not subscribed a second time.
    if (!m_screensView)
        m_screensView = _PrepareView(L"items_tileview_screen");
    if (!m_windowsView)
        m_windowsView = _PrepareView(L"items_tileview_app");
    m_screensList = std::make_shared<CCaptureList>();
    m_windowsList = std::make_shared<CCaptureList>();
    // Must be set before UpdateOkButton, so that OK is disabled while the worker enumerates.
    m_busy = true;
    UpdateOkButton();
    _StartWorker();
    CenterWindow();
    SetMsgHandled(FALSE);  // the dialog's own processing goes on
    return 0;
}

SOUI::STileView* CCaptureSelectDlg::_PrepareView(const wchar_t* name)
{
    auto* view = FindChildByName2<SOUI::STileView>(name);
    if (!view)
        return nullptr;
    view->GetEventSet()->subscribeEvent(SOUI::EVT_TILEVIEW_SELCHANGED, &CCaptureSelectDlg::OnSelChanged, this);
    view->SSendMessage(SOUI::UM_SETSCALE, WPARAM(GetScale()), 0);
    view->ShowScrollBar(SB_VERT, FALSE);
    view->EnableScrollBar(SB_VERT, FALSE);
    return view;
}

void CCaptureSelectDlg::_StartWorker()
{
    if (m_alive)
        m_alive->store(false);  // an earlier opening's worker no longer counts
    // A new token instead of setting the old one back to true: an earlier worker still holds the
    // old one, which stays false for good.
    m_alive = std::make_shared<std::atomic<bool>>(true);
    auto* start = new SCaptureWorkerStart;  // freed in _CaptureWorker, or below when no thread starts
    const int scale = GetScale();
    start->thumbWidth = DpToPixels(kThumbWidthDp, scale);
    start->thumbHeight = DpToPixels(kThumbHeightDp, scale);
    start->dialog = m_hWnd;
    start->root = GetRoot()->GetSwnd();
    start->alive = m_alive;
    // Counted before the thread starts, so the worker's own decrement cannot come first; the
    // failure branch takes it back.
    ++g_runningWorkers;
    CScopedHandle thread = StartThread(&CCaptureSelectDlg::_CaptureWorker, start, "CCaptureSelectDlg::_StartWorker");
    if (!thread.IsValid()) {
        --g_runningWorkers;
        delete start;
        GLog::ErrorLog("CCaptureSelectDlg::_StartWorker: no worker, the lists stay empty");
    }
    // the handle closes here; the worker ends by itself
}

unsigned __stdcall CCaptureSelectDlg::_CaptureWorker(void* context)
{
    // Takes ownership at once, so the start data is freed on whichever path the worker ends.
    std::unique_ptr<SCaptureWorkerStart> start(static_cast<SCaptureWorkerStart*>(context));
    RunGuarded("CCaptureSelectDlg::_CaptureWorker", [&] {
        CCaptureSourceList& sources = CCaptureSourceList::GetInstance();
        // The size has to be set before Refresh, which makes the thumbnails.
        sources.SetThumbWidth(start->thumbWidth);
        sources.SetThumbHeight(start->thumbHeight);
        sources.Refresh();
        // The enumeration may outlast the dialog, so the token is read only after it. The return
        // leaves just the lambda; the worker count below is still decremented.
        if (!start->alive->load()) {
            GLog::InfoLog("CCaptureSelectDlg::_CaptureWorker: the dialog closed meanwhile, nothing posted");
            return;
        }
        // The task runs only while the dialog's root element exists, and
        // checks this opening's token again on the UI thread.
        const HWND dialog = start->dialog;
        // The task captures its own copies, because it may run after the worker has freed the
        // start data.
        std::shared_ptr<std::atomic<bool>> alive = start->alive;
        SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
        if (!app || !app->PostSwndTask(start->root, [dialog, alive](SOUI::SWindow*) {
                if (alive->load() && ::IsWindow(dialog))
                    ::SendMessageW(dialog, UM_CAPTURE_REFRESH, 0, 0);
            }))
            GLog::ErrorLog("CCaptureSelectDlg::_CaptureWorker: the refresh could not be queued");
    });
    --g_runningWorkers;
    return 0;
}

void CCaptureSelectDlg::OnDestroy()
{
    if (m_alive)
        m_alive->store(false);
    SetMsgHandled(FALSE);
}

// Serves both the worker's result and a tab switch.
LRESULT CCaptureSelectDlg::OnRefreshLists(UINT, WPARAM, LPARAM)
{
    ++g_refreshCount;
    m_busy = false;
    UpdateOkButton();
    CCaptureSourceList& sources = CCaptureSourceList::GetInstance();
    // Assigns into the existing list object instead of replacing the pointer; the adapter's weak
    // pointer would otherwise lose its list.
    if (m_screensList)
        *m_screensList = sources.GetScreenList();
    if (m_windowsList)
        *m_windowsList = sources.GetWindowList();
    // The two conditions exclude each other, so one view is shown and the other hidden.
    ShowScreenTab(m_currentTab == kTabScreens);
    ShowAppTab(m_currentTab == kTabApps);
    return 0;
}

void CCaptureSelectDlg::_ShowTab(SOUI::STileView* view, SOUI::SAutoRefPtr<CAdapterCaptureList>& adapter,
                                 const std::shared_ptr<CCaptureList>& list, bool show)
{
    if (!view)
        return;
    if (!show) {
        view->SetVisible(FALSE, TRUE);
        return;
    }
    // The adapter is made when its tab is first shown; later calls only tell it that the list's
    // contents changed.
    if (!adapter) {
        adapter.Attach(new CAdapterCaptureList(list));
        view->SetAdapter(adapter);
    }
    view->SetVisible(TRUE, TRUE);
    adapter->notifyDataSetChanged();
    view->SetFocus();
}

void CCaptureSelectDlg::ShowScreenTab(bool show) { _ShowTab(m_screensView, m_screensAdapter, m_screensList, show); }

void CCaptureSelectDlg::ShowAppTab(bool show) { _ShowTab(m_windowsView, m_windowsAdapter, m_windowsList, show); }

void CCaptureSelectDlg::_SwitchTab(const wchar_t* own, const wchar_t* other, int tab)
{
    SOUI::SWindow* button = FindChildByName(own);
    if (!button || button->IsChecked())
        return;
    button->SetCheck(TRUE);
    m_currentTab = tab;
    if (SOUI::SWindow* otherButton = FindChildByName(other))
        otherButton->SetCheck(!otherButton->IsChecked());
    // Posted, not sent, so the refill runs after the click handler has returned.
    PostMessage(UM_CAPTURE_REFRESH);
}

void CCaptureSelectDlg::OnBtnApp() { _SwitchTab(L"btn_app", L"btn_screen", kTabApps); }

void CCaptureSelectDlg::OnBtnScreen() { _SwitchTab(L"btn_screen", L"btn_app", kTabScreens); }

std::shared_ptr<CaptureWndInfo> CCaptureSelectDlg::_SelectedRecord()
{
    SOUI::STileView* view = m_currentTab == kTabScreens ? m_screensView : m_windowsView;
    const std::shared_ptr<CCaptureList>& list = m_currentTab == kTabScreens ? m_screensList : m_windowsList;
    if (!view || !list)
        return nullptr;
    // Tile positions equal list positions. The range check covers a selection that outlived a
    // longer list: index 4 in a list of 3 records gives null.
    const int index = view->GetSel();
    if (index < 0 || static_cast<size_t>(index) >= list->size())
        return nullptr;
    return (*list)[static_cast<size_t>(index)];
}

bool CCaptureSelectDlg::HasSelection() { return _SelectedRecord() != nullptr; }

void CCaptureSelectDlg::UpdateOkButton()
{
    if (SOUI::SWindow* ok = FindChildByName(L"btn_selectOk"))
        ok->EnableWindow(HasSelection() && !m_busy ? TRUE : FALSE, TRUE);
}

bool CCaptureSelectDlg::OnSelChanged(SOUI::EventArgs*)
{
    UpdateOkButton();
    return true;
}

void CCaptureSelectDlg::OnClose() { EndDialog(kResultCancel); }

void CCaptureSelectDlg::OnOk()
{
    // Read before EndDialog, while the views and lists are still in place.
    TakeSelection();
    EndDialog(kResultOk);
}

void CCaptureSelectDlg::TakeSelection()
{
    // Cleared first, so that an earlier choice does not survive when no tile is selected.
    m_selection.reset();
    std::shared_ptr<CaptureWndInfo> record = _SelectedRecord();
    if (!record)
        return;
    auto selection = std::make_shared<CaptureSelectedInfo>();
    selection->kind = record->kind;
    selection->window = HandleToLong(record->window);
    // A screen's rectangle is widened from thumbnail size to the monitor: 1920,0,2100,160 becomes
    // 1920,0,3840,1080 on a 1920 x 1080 monitor at that origin. A window keeps its record's
    // rectangle.
    selection->rect = record->kind == 0 ? ScreenArea(record->thumbnail.rect) : record->thumbnail.rect;
    m_selection = selection;
    GLog::InfoLogFmt("CCaptureSelectDlg::TakeSelection: kind=%d window=0x%lx rect=%ld,%ld,%ld,%ld", selection->kind,
                     static_cast<unsigned long>(selection->window), selection->rect.left, selection->rect.top,
                     selection->rect.right, selection->rect.bottom);
}
