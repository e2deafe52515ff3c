// The test view of the framework.
#include "platform/cef/cef_test.h"

#include "common/scoped_handle.h"
#include "platform/cef/cef_channel.h"
#include "platform/cef/cef_core.h"
#include "platform/glog/glog.h"

namespace cefimpl {
std::map<std::string, CefRefPtr<CefValue>> PreferenceSnapshot();

// Fills `out` with one browser's state for the JSON dump; DumpJsonText calls it once per browser.
// The key names are what readers of the dump look up, so renaming one changes the dump's format.
// Wide texts are turned into UTF-8 because the JSON values hold narrow text.
void CBrowserCore::Describe(Json::Value& out) const
{
    out["id"] = m_id;
    out["windowed"] = m_windowed;
    out["popup"] = m_popup;
    out["closed"] = m_closed;
    out["url"] = WideToUtf8(m_main->m_url);
    out["title"] = WideToUtf8(m_title);
    out["devToolsShown"] = m_devToolsShown;
    out["paints"] = m_paints;
    out["loadsFinished"] = m_loadsFinished;
    // Made as an array from the start, so a browser with no input yet shows an empty list rather
    // than null. The focus list below does the same.
    Json::Value input(Json::arrayValue);
    for (const std::string& line : m_inputLog)
        input.append(line);
    out["input"] = input;
    Json::Value focus(Json::arrayValue);
    for (const std::string& line : m_focusLog)
        focus.append(line);
    out["focus"] = focus;
}

}  // namespace cefimpl

namespace cef {
namespace test {

using cefimpl::CRuntime;

bool IsRunning() { return CRuntime::Get().running; }

CefSettings GetSettings() { return CRuntime::Get().settings; }

std::vector<CefCommandLine::Switch> GetSwitches() { return CRuntime::Get().addedSwitches; }

// Joins each added switch into one UTF-8 text, keeping the list's order. hasValue decides the
// form, not whether the value is empty: "lang" with the value "en" gives "lang=en", a value that
// is present but empty gives "lang=", and no value gives "lang".
std::vector<std::string> GetSwitchTexts()
{
    std::vector<std::string> texts;
    for (const CefCommandLine::Switch& entry : CRuntime::Get().addedSwitches)
        texts.push_back(cefimpl::WideToUtf8(entry.hasValue ? entry.name + L"=" + entry.value : entry.name));
    return texts;
}

// Copies a browser's state into a plain structure, so what a test holds does not change when the
// browser goes on working. GetBrowsers and GetBrowserInfo both build their results here, so a new
// BrowserInfo field needs filling only in this place.
static BrowserInfo _Info(cefimpl::CBrowserCore& browser)
{
    BrowserInfo info;
    Json::Value described;
    browser.Describe(described);
    info.id = browser.GetIdentifier();
    info.windowed = browser.m_windowed;
    info.popup = browser.IsPopup();
    info.closed = browser.IsClosed();
    info.window = browser.GetWindowHandle();
    // A browser without a main frame gets an empty address instead of a call through null.
    info.url = browser.GetMainFrame() ? browser.GetMainFrame()->GetURL().ToWString() : std::wstring();
    info.title = browser.m_title;
    info.inputLog = browser.m_inputLog;
    info.focusLog = browser.m_focusLog;
    info.devToolsShown = browser.m_devToolsShown;
    info.devToolsOpen = browser.HasDevTools();
    // The window is asked for only while the tools are open; otherwise the handle is null.
    info.devToolsWindow = info.devToolsOpen ? browser.DevToolsWindow() : nullptr;
    info.paints = browser.m_paints;
    info.loadsFinished = browser.m_loadsFinished;
    info.rendererProcessId = browser.RendererProcessId();
    return info;
}

std::vector<BrowserInfo> GetBrowsers()
{
    std::vector<BrowserInfo> list;
    for (auto& entry : CRuntime::Get().browsers)
        list.push_back(_Info(*entry.second));
    return list;
}

// Returns false for an unknown id and leaves `info` untouched, so a caller must not read it then.
// The counted pointer keeps the browser alive while its state is copied.
bool GetBrowserInfo(int browserId, BrowserInfo& info)
{
    CefRefPtr<cefimpl::CBrowserCore> browser = CRuntime::Get().FindBrowser(browserId);
    if (!browser)
        return false;
    info = _Info(*browser);
    return true;
}

int PopupBrowsersCreated() { return CRuntime::Get().popupsCreated; }

// Turns each preference into the JSON text of its value, so one map can carry several types: a
// bool true becomes the text "true". A type outside the four handled ones keeps the default
// Json::Value and comes out as null.
std::map<std::string, std::string> GetPreferences()
{
    std::map<std::string, std::string> out;
    for (const auto& entry : cefimpl::PreferenceSnapshot()) {
        Json::Value value;
        switch (entry.second->GetType()) {
        case VTYPE_BOOL:
            value = entry.second->GetBool();
            break;
        case VTYPE_INT:
            value = entry.second->GetInt();
            break;
        case VTYPE_DOUBLE:
            value = entry.second->GetDouble();
            break;
        case VTYPE_STRING:
            value = entry.second->GetString().ToString();
            break;
        default:
            break;
        }
        out[entry.first] = cefimpl::ToFrame(value);
    }
    return out;
}

std::vector<std::string> GetLog() { return CRuntime::Get().Log(); }

void ClearLog() { CRuntime::Get().ClearLog(); }

// False for an unknown id, since the null pointer stops the && before the call; otherwise the
// browser's own answer. ClickBlankLink works the same way.
bool KillRenderer(int browserId)
{
    CefRefPtr<cefimpl::CBrowserCore> browser = CRuntime::Get().FindBrowser(browserId);
    return browser && browser->KillRenderer();
}

bool ClickBlankLink(int browserId, size_t index)
{
    CefRefPtr<cefimpl::CBrowserCore> browser = CRuntime::Get().FindBrowser(browserId);
    return browser && browser->FollowBlankLink(index);
}

bool Invalidate(int browserId, cef_paint_element_type_t type)
{
    CefRefPtr<cefimpl::CBrowserCore> browser = CRuntime::Get().FindBrowser(browserId);
    // Refused for an unknown, closed or windowed browser. Only a windowless one paints through the
    // render handler, so true means the request was really passed on.
    if (!browser || browser->IsClosed() || browser->m_windowed)
        return false;
    browser->Invalidate(type);
    return true;
}

void SetSaveDialogPolicy(const std::wstring& policy) { CRuntime::Get().saveDialogPolicy = policy; }

// The forced flag is set for false as well as for true, which tells an explicit false from a
// choice that was never made.
void SetSingleProcess(bool singleProcess)
{
    CRuntime::Get().singleProcessForced = true;
    CRuntime::Get().singleProcess = singleProcess;
}

// Gathers the runtime's state into one JSON object, reusing GetSwitchTexts, GetPreferences and
// Describe so that the dump agrees with what the single calls return.
std::string DumpJsonText()
{
    CRuntime& runtime = CRuntime::Get();
    Json::Value root;
    // load() takes a plain bool out of the atomic, which Json::Value can be built from.
    root["running"] = runtime.running.load();
    Json::Value settings;
    settings["no_sandbox"] = runtime.settings.no_sandbox;
    settings["windowless_rendering_enabled"] = runtime.settings.windowless_rendering_enabled;
    // Written as its number, so LOGSEVERITY_WARNING shows as 3.
    settings["log_severity"] = static_cast<int>(runtime.settings.log_severity);
    settings["remote_debugging_port"] = runtime.settings.remote_debugging_port;
    settings["user_agent"] = runtime.settings.user_agent.ToString();
    settings["locale"] = runtime.settings.locale.ToString();
    settings["cache_path"] = runtime.settings.cache_path.ToString();
    settings["multi_threaded_message_loop"] = runtime.settings.multi_threaded_message_loop;
    settings["external_message_pump"] = runtime.settings.external_message_pump;
    settings["external_protocol_allowlist"] = runtime.settings.external_protocol_allowlist.ToString();
    root["settings"] = settings;
    Json::Value switches(Json::arrayValue);
    for (const std::string& text : GetSwitchTexts())
        switches.append(text);
    root["switches"] = switches;
    Json::Value browsers(Json::arrayValue);
    for (auto& entry : runtime.browsers) {
        Json::Value browser;
        entry.second->Describe(browser);
        browsers.append(browser);
    }
    root["browsers"] = browsers;
    root["popupsCreated"] = runtime.popupsCreated;
    // Starts as null rather than as an array, so with no preferences the dump holds null here. The
    // values are strings that contain JSON, so a reader has to parse each one again.
    Json::Value preferences;
    for (const auto& entry : GetPreferences())
        preferences[entry.first] = entry.second;
    root["preferences"] = preferences;
    Json::Value log(Json::arrayValue);
    for (const std::string& line : runtime.Log())
        log.append(line);
    root["log"] = log;
    return cefimpl::ToFrame(root);
}

// Writes to a temporary name beside the target and then renames it, so a test waiting for the file
// does not find it half written. For "out.json" the text first goes to "out.json.tmp". True means
// the complete text is in place under `path`.
bool DumpJson(const std::wstring& path)
{
    const std::string text = DumpJsonText();
    const std::wstring temp = path + L".tmp";
    // CREATE_ALWAYS empties a temporary file left by an earlier run, and the share mode of 0 keeps
    // others from opening it while it is written.
    CScopedHandle file(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // The byte count is compared too, because a write that succeeds but is short must not replace
    // a good file.
    const bool ok = file && WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    file.Reset();  // closed before it is moved into place
    if (!ok) {
        GLog::ErrorLogFmt("cef::test::DumpJson: not written, error=%lu", GetLastError());
        return false;
    }
    // Without the replace flag, a second dump to the same path would fail because the first one's
    // file is there.
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        GLog::ErrorLogFmt("cef::test::DumpJson: not put in place, error=%lu", GetLastError());
        return false;
    }
    return true;
}

}  // namespace test
}  // namespace cef
