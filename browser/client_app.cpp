/*
 * Carries a page's bridge call from script to the browser process and passes the start-up switches
 * on. OnContextCreated binds every name in the table to one shared handler, and Execute uses the
 * name it was called by to choose the message. The text travels at index 0, where
 * CefWnd::OnBrowserMessage reads it.
 */
#include "browser/client_app.h"

#include "browser/cef_startup.h"

// The count 4 also appears in the header, in m_names and in the constructor's loop, so a new
// function means changing all of them.
const wchar_t* const kBridgeFunctionNames[4] = {L"openPages", L"openLive", L"openHomePage", L"installplugin"};

CCEFV8HandlerEx::CCEFV8HandlerEx()
{
    for (int i = 0; i < 4; ++i)
        m_names[i] = kBridgeFunctionNames[i];
}

bool CCEFV8HandlerEx::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    for (const CefString& known : m_names) {
        if (name != known)
            continue;
        if (arguments.size() != 1)
            return true;
        const CefString text = arguments[0] ? arguments[0]->GetStringValue() : CefString();
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(known);
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        args->SetSize(1);
        args->SetString(0, text);
        // The context of the running call leads to the frame that made it, and the message is sent
        // from that frame.
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
        if (frame)
            frame->SendProcessMessage(PID_BROWSER, message);
        return true;
    }
    return false;
}

ClientAppEx::ClientAppEx() : m_v8Handler(new CCEFV8HandlerEx) {}

void ClientAppEx::OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine)
{
    // The process type is empty only in the browser process; sub-processes are named by their
    // "--type=" switch and get nothing added here.
    if (processType.empty() && commandLine)
        AppendBrowserSwitches(commandLine);
}

void ClientAppEx::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context)
{
    CefRefPtr<CefV8Value> global = context ? context->GetGlobal() : nullptr;
    if (!global)
        return;
    for (const wchar_t* name : kBridgeFunctionNames)
        global->SetValue(name, CefV8Value::CreateFunction(name, m_v8Handler.get()), V8_PROPERTY_ATTRIBUTE_NONE);
}
