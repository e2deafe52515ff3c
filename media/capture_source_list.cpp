/*
 * Builds the lists of displays and top-level windows that can be captured, each entry with a title
 * and a thumbnail. Refresh gathers both lists afresh, displays from their captured images and
 * windows through EnumWindows, where each window must pass IsCapturableWindow, have a readable
 * program path and yield an image. The getters return copies made under the lock, so a caller can
 * walk its list while another thread refreshes.
 */
#include "media/capture_source_list.h"

#include <psapi.h>
#include <shellapi.h>

#include "common/guarded.h"
#include "common/scoped_handle.h"
#include "common/system_utils.h"
#include "media/media_host.h"
#include "platform/glog/glog.h"

namespace {

const size_t kMaxTitle = 258;
const wchar_t kScreenNameFormat[] = L"@string/captureSelect_screen_name_format";

typedef BOOL(WINAPI* QueryFullProcessImageNameWFn)(HANDLE, DWORD, LPWSTR, PDWORD);

// Looked up once: absent on systems older than the call.
QueryFullProcessImageNameWFn QueryImageName()
{
    // The static is initialised once, even with several threads calling, and a null result is
    // remembered too, which keeps GetProcessPath on its module route.
    static const QueryFullProcessImageNameWFn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (!kernel)
            kernel = LoadLibraryW(L"kernel32.dll");
        return kernel ? reinterpret_cast<QueryFullProcessImageNameWFn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "QueryFullProcessImageNameW")))
                      : nullptr;
    }();
    return fn;
}

std::wstring ClassNameOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring FileNamePart(const std::wstring& path)
{
    // "C:\Apps\notes.exe" gives "notes.exe"; a path without a separator is returned whole.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

CaptureWndInfo::~CaptureWndInfo()
{
    // The entry owns its icon, so the handle must not be used after the last reference to the
    // entry is gone.
    if (icon)
        DestroyIcon(icon);
}

bool IsCapturableWindow(HWND window) { return IsCapturableWindow(window, IsWin8OrLater()); }

bool IsCapturableWindow(HWND window, bool win8OrLater)
{
    if (GetWindowTextLengthW(window) == 0 || IsIconic(window) || !IsWindowVisible(window))
        return false;
    // An owned window, such as a dialog, is left out unless WS_EX_APPWINDOW gives it a taskbar
    // button of its own.
    if (GetWindow(window, GW_OWNER) && !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW))
        return false;
    const std::wstring className = ClassNameOf(window);
    if (className == L"Progman" || className == L"Button")
        return false;
    // These classes are the frame and core windows of store apps; before Windows 8 the names get
    // no special treatment.
    if (win8OrLater && (className == L"ApplicationFrameWindow" || className == L"Windows.UI.Core.CoreWindow"))
        return false;
    return true;
}

CCaptureSourceList& CCaptureSourceList::GetInstance()
{
    static CCaptureSourceList list;
    return list;
}

CCaptureList CCaptureSourceList::GetScreenList() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_screens;
}

CCaptureList CCaptureSourceList::GetWindowList() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_windows;
}

void CCaptureSourceList::Clear()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_screens.clear();
    m_windows.clear();
}

void CCaptureSourceList::AddScreen(std::shared_ptr<CaptureWndInfo> info)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_screens.push_back(std::move(info));
}

void CCaptureSourceList::AddWindow(std::shared_ptr<CaptureWndInfo> info)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_windows.push_back(std::move(info));
}

void CCaptureSourceList::Refresh()
{
    // The lists are built without the lock and swapped in under it: reading a
    // title sends a message to the window's thread, and when that is the UI
    // thread waiting here for the lock, holding it all along would deadlock.
    CCaptureList screens = _CollectDisplays();
    CCaptureList windows;
    // The context can live on the stack because EnumWindows makes all its callbacks before it
    // returns.
    EnumContext context = {this, &windows};
    EnumWindows(&CCaptureSourceList::_EnumWindowProc, reinterpret_cast<LPARAM>(&context));
    // Held over the clearing and both loops, so readers see the old lists or the new ones, not a
    // half-filled state. Clear, AddScreen and AddWindow lock again on the same thread, which works
    // only because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Clear();
    for (auto& info : screens)
        AddScreen(info);
    for (auto& info : windows)
        AddWindow(info);
}

std::wstring CCaptureSourceList::FormatScreenName(const std::wstring& format, int number)
{
    // The format comes from the resources: only its first "%s" is replaced,
    // never handed to printf.
    const std::wstring numberText = std::to_wstring(number);
    const size_t at = format.find(L"%s");
    // "Screen %s" with 2 gives "Screen 2", an empty format gives "2", and a format without "%s" is
    // returned unchanged, without the number.
    if (at == std::wstring::npos)
        return format.empty() ? numberText : format;
    return format.substr(0, at) + numberText + format.substr(at + 2);
}

CCaptureList CCaptureSourceList::_CollectDisplays() const
{
    CCaptureList screens;
    std::vector<CapturedImage> images;
    // A failed capture returns an empty list, and Refresh then replaces the earlier screens with
    // nothing.
    if (!CaptureDisplayImages(images, m_thumbWidth, m_thumbHeight))
        return screens;
    std::shared_ptr<IMediaHost> host = GetMediaHost();
    // Without a host the format is empty and the titles are bare numbers.
    const std::wstring format = host ? host->GetResourceText(kScreenNameFormat) : std::wstring();
    for (size_t i = 0; i < images.size(); ++i) {
        auto info = std::make_shared<CaptureWndInfo>();
        // Kind 0 marks a screen and kind 1 a window.
        info->kind = 0;
        info->title = FormatScreenName(format, static_cast<int>(i + 1));
        info->thumbnail = images[i];
        screens.push_back(info);
    }
    return screens;
}

BOOL CALLBACK CCaptureSourceList::_EnumWindowProc(HWND window, LPARAM context)
{
    // An exception must not unwind through the system's enumeration code that calls this function.
    RunGuarded("CCaptureSourceList::_EnumWindowProc", [&] {
        auto* enumeration = reinterpret_cast<EnumContext*>(context);
        if (auto info = enumeration->self->_MakeWindowEntry(window))
            enumeration->windows->push_back(info);
    });
    // Returning FALSE would end the enumeration, so a skipped window also answers TRUE.
    return TRUE;
}

std::wstring CCaptureSourceList::GetProcessPath(DWORD processId)
{
    wchar_t path[MAX_PATH] = {};
    // The least access that names the program first; reading the process's
    // modules is only the way of systems that lack the name query.
    if (QueryFullProcessImageNameWFn query = QueryImageName()) {
        const CScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        if (!process)
            return std::wstring();
        // On entry the size is the buffer's capacity in characters; on success it is the length
        // written without the terminator, so the string takes exactly that many. A path too long
        // for the buffer makes the query fail and gives an empty result.
        DWORD size = MAX_PATH;
        const BOOL ok = query(process.Get(), 0, path, &size);
        return ok ? std::wstring(path, size) : std::wstring();
    }
    const CScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        return std::wstring();
    HMODULE module = nullptr;
    DWORD needed = 0;
    // There is room for one module handle only, which is enough because the first module listed is
    // the program itself.
    if (EnumProcessModules(process.Get(), &module, sizeof(module), &needed) &&
        GetModuleFileNameExW(process.Get(), module, path, MAX_PATH) > 0)
        return path;
    return std::wstring();
}

std::shared_ptr<CaptureWndInfo> CCaptureSourceList::_MakeWindowEntry(HWND window) const
{
    if (!IsCapturableWindow(window))
        return nullptr;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // The id stays 0 when the window has closed since it was enumerated.
    if (processId == 0)
        return nullptr;
    const std::wstring path = GetProcessPath(processId);
    if (path.empty())
        return nullptr;
    auto info = std::make_shared<CaptureWndInfo>();
    info->kind = 1;
    info->window = window;
    SHFILEINFOW file = {};
    // The caller must destroy an icon obtained with SHGFI_ICON; storing it in the entry at once
    // hands that duty to the destructor, also on the early return below. If the lookup fails, the
    // window is still listed.
    if (SHGetFileInfoW(path.c_str(), 0, &file, sizeof(file), SHGFI_ICON))
        info->icon = file.hIcon;
    wchar_t title[kMaxTitle + 1] = {};
    // The count includes the terminator, so a title keeps at most 258 characters and a longer one
    // is cut.
    GetWindowTextW(window, title, static_cast<int>(kMaxTitle + 1));
    info->title = title;
    // For a program file notes.exe the label is "[notes.exe]:".
    info->label = L"[" + FileNamePart(path) + L"]:";
    if (!CaptureWindowImage(window, info->thumbnail, m_thumbWidth, m_thumbHeight))
        return nullptr;  // the icon goes with the entry
    return info;
}
