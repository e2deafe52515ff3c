// The application object of every process of the programs, and the native
// side of the page functions of the bridge.
//
// In the browser process it adds the Chromium switches the pages need; in a
// renderer it binds "openPages", "openLive", "openHomePage" and
// "installplugin" on the `window` of every script context. A page's call with
// exactly one argument becomes a process message of the function's name with
// the argument's string value at index 0; the browser side decides whether to
// act on it (browser/browser_client.h).
#pragma once

#include "platform/cef/cef.h"

// The page functions, in the order they are bound.
extern const wchar_t* const kBridgeFunctionNames[4];

class CCEFV8HandlerEx : public CefV8Handler {
public:
    CCEFV8HandlerEx();

    // A bound function was called: sends the message for one argument, nothing
    // for none or several; either way the page gets undefined. False for a
    // name that is not one of the four.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

private:
    CefString m_names[4];
    IMPLEMENT_REFCOUNTING(CCEFV8HandlerEx);
};

class ClientAppEx : public CefApp, public CefRenderProcessHandler {
public:
    ClientAppEx();

    // CefApp
    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefRenderProcessHandler
    void OnWebKitInitialized() override {}
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override
    {
    }

private:
    CefRefPtr<CCEFV8HandlerEx> m_v8Handler;
    IMPLEMENT_REFCOUNTING(ClientAppEx);
};
