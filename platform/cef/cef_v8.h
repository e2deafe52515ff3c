// The script side of a renderer: script values, native functions bound into
// a page's context and the contexts themselves (one per frame). Everything
// here runs on the renderer's thread.
#pragma once

#include "platform/cef/cef_types.h"

class CefBrowser;
class CefFrame;
class CefV8Value;
class CefV8Context;
typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Native code behind functions made with CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
public:
    // True when the call was handled: `retval` (may stay null: undefined) is
    // the result, or a non-empty `exception` is thrown into the page as an
    // Error. False: the page gets undefined.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// An exception a script threw.
class CefV8Exception : public virtual CefBaseRefCounted {
public:
    virtual CefString GetMessage() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
};

class CefV8StackTrace : public virtual CefBaseRefCounted {};

// A script value. Simple values (undefined, null, bool, int, double, string)
// are copies; objects and functions stand for the page's own.
class CefV8Value : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    // A function that calls `handler->Execute(name, ...)` when a page calls it.
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    virtual bool IsInt() = 0;
    virtual bool IsUInt() = 0;
    virtual bool IsDouble() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;
    virtual bool IsFunction() = 0;
    virtual bool GetBoolValue() = 0;
    virtual int32_t GetIntValue() = 0;
    virtual uint32_t GetUIntValue() = 0;
    virtual double GetDoubleValue() = 0;
    // Empty for anything but a string.
    virtual CefString GetStringValue() = 0;
    virtual CefString GetFunctionName() = 0;
    // Objects only (false otherwise): properties by name.
    virtual bool HasValue(const CefString& key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
    virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) = 0;
};

// A frame's script context: its global object (the page's `window`).
class CefV8Context : public virtual CefBaseRefCounted {
public:
    // The context whose script is running now (a native function's caller),
    // or the one entered; null outside any.
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
    virtual bool Enter() = 0;
    virtual bool Exit() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Runs `code`; true with its result, or false with the exception.
    virtual bool Eval(const CefString& code, const CefString& scriptUrl, int startLine, CefRefPtr<CefV8Value>& retval,
                      CefRefPtr<CefV8Exception>& exception) = 0;
};
