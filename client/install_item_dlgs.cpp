/*
 * Shows one modal dialog per software item and turns the messages of its background worker into
 * state texts, a progress bar and a modal result. RunInstallItemDialog picks the dialog by item
 * type; the dialog's init handler looks up its controls and then starts a worker that is given the
 * dialog's window and the current settings. From then on the worker posts window messages, and the
 * handlers that INSTALL_ITEM_DLG_COMMON generates act on them on the UI thread. Stop is the way
 * back to the worker: cancelling and the script dialog's OK run it before they end the dialog.
 */
#include "client/install_item_dlgs.h"

#include <cwchar>

#include "common/thread_utils.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace {

// Bounds how long a cancel or an OK can hold up the UI thread while the worker's thread winds
// down.
const DWORD kStopWaitMs = 1000;

}  // namespace

// The item is copied, so the caller's may change while the dialog is open. The callback is kept as
// a plain pointer and has to outlive the dialog.
CInstallPluginBase::CInstallPluginBase(const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
    : m_item(item), m_callback(callback)
{
}

// Covers the exits that do not run Stop, such as a failure ending the dialog. It raises the
// worker's stop flags without joining, since the thread owns a share of the worker and can outlast
// this object.
CInstallPluginBase::~CInstallPluginBase()
{
    if (m_worker)
        m_worker->Stop();
}

// Reads the settings afresh on each call, while the worker's method of the same name uses the
// setup it was made with.
std::wstring CInstallPluginBase::GetFilePath() const
{
    return m_item.filename.empty()
        ? std::wstring()
        : SInstallWorkerSetup::FromSettings().downloadFolder + Utf8ToWide(m_item.filename.c_str());
}

std::wstring CInstallPluginBase::GetBatPath() const
{
    return m_item.batname.empty()
        ? std::wstring()
        : SInstallWorkerSetup::FromSettings().downloadFolder + Utf8ToWide(m_item.batname.c_str());
}

bool CInstallPluginBase::Start()
{
    // m_worker is not cleared by Stop, so a dialog gets one worker in its life and a Start after a
    // Stop is refused too.
    if (m_worker) {
        GLog::ErrorLog("CInstallPluginBase::Start: already started");
        return false;
    }
    // GetHwnd must already give the real window here, which is why the dialogs call Start from
    // OnInitDialog. If the thread cannot be made, the worker posts kStateFailed and the state
    // handler closes the dialog, so those callers can ignore the result.
    m_worker = MakeWorker(GetHwnd(), SInstallWorkerSetup::FromSettings());
    return CInstallWorker::Start(m_worker, m_thread);
}

void CInstallPluginBase::Stop()
{
    if (!m_worker)
        return;
    // Signal first, then wait. The worker reports with PostMessageW, which does not wait for the
    // receiver, so a report cannot deadlock with the UI thread that is joining here.
    m_worker->Stop();
    // A thread still in a transfer or a connect ends on its own: it holds its
    // own share of the worker.
    JoinThread(m_thread.Get(), kStopWaitMs, "CInstallPluginBase::Stop");
}

void CInstallPluginBase::FindControls(SOUI::SHostWnd& host, const wchar_t* downloading, const wchar_t* installing,
                                      const wchar_t* completed)
{
    if (SOUI::SWindow* title = host.FindChildByName(L"textTitle"))
        title->SetWindowText(Utf8ToWide(m_item.displayname.c_str()).c_str());
    m_progress = host.FindChildByName2<SOUI::SProgress>(L"dwnprogress");
    if (m_progress)
        m_progress->SetRange(0, 100);
    m_percent = host.FindChildByName(L"recvpercent");
    // The array order is the index that ShowStateText takes, so the three names must be passed in
    // the order downloading, installing, completed.
    m_stateTexts[0] = host.FindChildByName(downloading);
    m_stateTexts[1] = host.FindChildByName(installing);
    m_stateTexts[2] = host.FindChildByName(completed);
}

// An index outside 0 to 2 hides all three texts.
void CInstallPluginBase::ShowStateText(int which)
{
    for (int i = 0; i < 3; ++i) {
        if (m_stateTexts[i])
            m_stateTexts[i]->SetVisible(i == which ? TRUE : FALSE, TRUE);
    }
}

void CInstallPluginBase::ShowProgress(int percent)
{
    // Clamped to the bar's range: -5 becomes 0 and 130 becomes 100. The longest text is then
    // "100%", well within the buffer.
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (m_progress)
        m_progress->SetValue(percent);
    if (m_percent) {
        wchar_t text[16];
        swprintf(text, 16, L"%d%ls", percent, L"%");
        m_percent->SetWindowText(text);
    }
}

void CInstallPluginBase::ReportInstallStarted()
{
    // Runs on the UI thread, from the handler of UM_INSTALL_STARTED. The callback gets this
    // dialog's own copy of the item, so a change it makes does not reach the caller's.
    if (m_callback)
        m_callback->OnInstallResult(m_item, 1);
}

// The handlers the three dialogs share.
#define INSTALL_ITEM_DLG_COMMON(theClass)                                                                              \
    LRESULT theClass::OnInstallProgress(UINT, WPARAM, LPARAM lParam)                                                   \
    {                                                                                                                  \
        ShowProgress(static_cast<int>(lParam));                                                                        \
        return 0;                                                                                                      \
    }                                                                                                                  \
    LRESULT theClass::OnInstallStarted(UINT, WPARAM, LPARAM)                                                           \
    {                                                                                                                  \
        if (!IsEndingModal())                                                                                          \
            ReportInstallStarted();                                                                                    \
        return 0;                                                                                                      \
    }                                                                                                                  \
    std::shared_ptr<CInstallWorker> theClass::MakeWorker(HWND target, const SInstallWorkerSetup& setup)                \
    {                                                                                                                  \
        return std::make_shared<theClass##Worker>(m_item, target, setup);                                              \
    }                                                                                                                  \
    void theClass::OnCancel()                                                                                          \
    {                                                                                                                  \
        Stop();                                                                                                        \
        EndDialog(kItemResultCancelled);                                                                               \
    }                                                                                                                  \
    /* Each dialog shows the success its own way. */                                                                   \
    LRESULT theClass::OnInstallState(UINT, WPARAM, LPARAM lParam)                                                      \
    {                                                                                                                  \
        switch (lParam) {                                                                                              \
        case kStateDownloading:                                                                                        \
            ShowStateText(0);                                                                                          \
            break;                                                                                                     \
        case kStateInstalling:                                                                                         \
            ShowStateText(1);                                                                                          \
            break;                                                                                                     \
        case kStateSucceeded:                                                                                          \
            OnInstallSucceeded();                                                                                      \
            break;                                                                                                     \
        case kStateFailed:                                                                                             \
            EndDialog(kItemResultFailed);                                                                              \
            break;                                                                                                     \
        default:                                                                                                       \
            break;                                                                                                     \
        }                                                                                                              \
        return 0;                                                                                                      \
    }

// The workers by their dialogs' names.
typedef CAppInstallWorker CAppInstallDlgWorker;
typedef CCmdScriptWorker CmdScriptDlgWorker;
typedef CDownloadFileWorker CDownloadFileDlgWorker;

// The expansion builds the worker's type by pasting "Worker" onto the class name, so a new dialog
// needs a typedef of that name above. States without a case, such as kStateDownloaded and
// kStateWaitTurn, leave the visible text as it is. A start report that arrives when the dialog is
// already ending is dropped.
INSTALL_ITEM_DLG_COMMON(CAppInstallDlg)
INSTALL_ITEM_DLG_COMMON(CmdScriptDlg)
INSTALL_ITEM_DLG_COMMON(CDownloadFileDlg)

CAppInstallDlg::CAppInstallDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
    : SOUI::SHostDialog(L"LAYOUT:XML_APPINSTALL"), CInstallPluginBase(item, callback)
{
}

BOOL CAppInstallDlg::OnInitDialog(HWND, LPARAM)
{
    FindControls(*this, L"txt_exe_downloading", L"txt_exe_executing", L"txt_exe_completed");
    Start();
    return 0;
}

// Closes at once on success; the completed text is looked up but not shown by this dialog.
void CAppInstallDlg::OnInstallSucceeded() { EndDialog(kItemResultSuccess); }

CmdScriptDlg::CmdScriptDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
    : SOUI::SHostDialog(L"LAYOUT:XML_CMDSCRIPT"), CInstallPluginBase(item, callback)
{
}

BOOL CmdScriptDlg::OnInitDialog(HWND, LPARAM)
{
    FindControls(*this, L"txt_cmd_downloading", L"txt_cmd_executing", L"txt_cmd_completed");
    m_log = FindChildByName2<SOUI::SRichEdit>(L"edit_cmd_log");
    m_ok = FindChildByName(L"btn_ok");
    // Hidden until the script has run, because OnOk reports success without asking the worker.
    if (m_ok)
        m_ok->SetVisible(FALSE, TRUE);
    Start();
    return 0;
}

void CmdScriptDlg::OnOk()
{
    Stop();
    EndDialog(kItemResultSuccess);
}

// Leaves the dialog open so that the output can be read; OnOk then gives the success result.
void CmdScriptDlg::OnInstallSucceeded()
{
    if (m_ok)
        m_ok->SetVisible(TRUE, TRUE);
}

LRESULT CmdScriptDlg::OnScriptLog(UINT, WPARAM, LPARAM)
{
    std::string output;
    // The message carries no text: the worker stores the output before posting, and it is taken
    // from there once. A second message would find nothing and append nothing.
    if (GetWorker() && GetWorker()->TakeScriptOutput(output) && m_log)
        m_log->AppendText(DecodeScriptOutput(output).c_str());
    ShowStateText(2);
    return 0;
}

CDownloadFileDlg::CDownloadFileDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
    : SOUI::SHostDialog(L"LAYOUT:XML_DOWNLOAD"), CInstallPluginBase(item, callback)
{
}

BOOL CDownloadFileDlg::OnInitDialog(HWND, LPARAM)
{
    FindControls(*this, L"txt_file_downloading", L"txt_file_extracting", L"txt_file_completed");
    Start();
    return 0;
}

void CDownloadFileDlg::OnInstallSucceeded()
{
    ShowStateText(2);
    EndDialog(kItemResultSuccess);
}

INT_PTR RunInstallItemDialog(HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
{
    // Each dialog lives on the stack of its case, so its destructor has signalled the worker by
    // the time the result reaches the caller.
    switch (item.type) {
    case kItemExe: {
        CAppInstallDlg dlg(item, callback);
        return dlg.DoModal(parent);
    }
    case kItemBat:
    case kItemExeBat: {
        CmdScriptDlg dlg(item, callback);
        return dlg.DoModal(parent);
    }
    case kItemZip:
    case kItem7z: {
        CDownloadFileDlg dlg(item, callback);
        return dlg.DoModal(parent);
    }
    // A type without a dialog counts as success, so such an item does not show up as a failed
    // install.
    default:
        GLog::InfoLogFmt("RunInstallItemDialog: nothing to install for type %d", item.type);
        return kItemResultSuccess;
    }
}
