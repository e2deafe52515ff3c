// Entry points of the framework (first cut: they build and report nothing).
#include "platform/cef/cef.h"
#include "platform/cef/cef_test.h"

// Answers the framework's entry points with constants, so a program that calls them links and runs
// with no browser behind it. Object factories and lookups give null, queries give empty
// containers, and setters drop their arguments. No state is kept, so no call changes what a later
// one returns. The start-up answers are the ones that let a caller carry on, while browser
// creation reports failure.
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool) { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t) { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t) { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double) { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString&) { return nullptr; }
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString&, CefRefPtr<CefV8Handler>) { return nullptr; }
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return nullptr; }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return nullptr; }
bool CefV8Context::InContext() { return false; }

// Null is the failure result here, so callers must test the pointer before using it. The client is
// never called back.
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo&, CefRefPtr<CefClient>, const CefString&,
                                                        const CefBrowserSettings&, CefRefPtr<CefDictionaryValue>,
                                                        CefRefPtr<CefRequestContext>)
{
    return nullptr;
}
bool CefBrowserHost::CreateBrowser(const CefWindowInfo&, CefRefPtr<CefClient>, const CefString&,
                                   const CefBrowserSettings&, CefRefPtr<CefDictionaryValue>,
                                   CefRefPtr<CefRequestContext>)
{
    return false;
}
CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() { return nullptr; }

// -1 is the framework's answer for the main browser process, which then goes on to CefInitialize;
// zero or more would be a finished sub-process's exit code.
int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) { return -1; }
bool CefInitialize(const CefMainArgs&, const CefSettings&, CefRefPtr<CefApp>, void*) { return true; }
void CefShutdown() {}
void CefDoMessageLoopWork() {}
// True for whichever thread is asked about, so a caller that checks its thread first takes the
// direct path.
bool CefCurrentlyOn(CefThreadId) { return true; }

namespace cef {
namespace test {
// Stays false even after CefInitialize returned true, since nothing records that call.
bool IsRunning() { return false; }
CefSettings GetSettings() { return CefSettings(); }
std::vector<CefCommandLine::Switch> GetSwitches() { return {}; }
std::vector<std::string> GetSwitchTexts() { return {}; }
std::vector<BrowserInfo> GetBrowsers() { return {}; }
// The caller's info is left as it was.
bool GetBrowserInfo(int, BrowserInfo&) { return false; }
int PopupBrowsersCreated() { return 0; }
std::map<std::string, std::string> GetPreferences() { return {}; }
std::vector<std::string> GetLog() { return {}; }
void ClearLog() {}
bool KillRenderer(int) { return false; }
bool Invalidate(int, cef_paint_element_type_t) { return false; }
void SetSaveDialogPolicy(const std::wstring&) {}
void SetSingleProcess(bool) {}
// An empty object rather than an empty text, so a JSON parser still accepts it.
std::string DumpJsonText() { return "{}"; }
bool DumpJson(const std::wstring&) { return false; }
}  // namespace test
}  // namespace cef
