/*
 * Plays the page side of one browser: an event loop takes JSON frames from an inbox, gives each
 * document its own Duktape heap, runs its scripts there and sends reports back through a sender. A
 * load frame tears the old page down and builds the new one; exec, msg and later iframe frames act
 * on the page that is there. Script reaches C++ through natives that find their frame in the
 * heap's user data, and through handler functions pushed as trampolines. Contexts, frames and
 * browser refer to each other, so a page must end through _Unload, which breaks those cycles.
 * Heaps, frames and timers are used without locks, on the thread inside Run.
 */
#include "platform/cef/cef_renderer.h"

#include <windows.h>

#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common/guarded.h"
#include "platform/cef/cef_fetch.h"
#include "platform/glog/glog.h"

namespace cefimpl {

class CRenderer;
class CRenderFrame;
class CV8ContextImpl;

namespace {

// Raw pointers, innermost context last. An entry holds no reference, so whoever calls Enter must
// keep the context alive until the matching Exit.
thread_local std::vector<CV8ContextImpl*> t_contextStack;
thread_local bool t_onRendererThread = false;

// What a frame's script heap knows of its owner (the heap's user data).
struct CPageState {
    // Plain pointers without ownership. The state is a member of the context it names, and
    // _MakeContext fills it before the heap exists, so a native can rely on it from its first
    // call.
    CRenderer* renderer = nullptr;
    CRenderFrame* frame = nullptr;
    CV8ContextImpl* context = nullptr;
};

CPageState* _StateOf(duk_context* ctx)
{
    // Duktape hands back the user data pointer given to duk_create_heap along with the allocator
    // functions. That makes the owner reachable from a bare duk_context, with no global lookup and
    // no property that script could touch.
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return static_cast<CPageState*>(funcs.udata);
}

void _PushWide(duk_context* ctx, const std::wstring& text)
{
    // Duktape keeps strings as CESU-8, where a character outside the basic plane is two encoded
    // surrogates: U+1F600 takes six bytes instead of the four of UTF-8. The length is passed
    // explicitly, so an embedded NUL does not end the text.
    const std::string cesu = WideToCesu8(text);
    duk_push_lstring(ctx, cesu.data(), cesu.size());
}

std::wstring _GetWide(duk_context* ctx, duk_idx_t index)
{
    duk_size_t size = 0;
    // duk_get_lstring does not coerce: a number or undefined at `index` gives null, and the caller
    // gets an empty string. The prelude therefore applies String() before it calls a native.
    const char* data = duk_get_lstring(ctx, index, &size);
    return data ? Cesu8ToWide(data, size) : std::wstring();
}

// The text of the error on top of the stack (never throws).
std::string _ErrorText(duk_context* ctx)
{
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "stack");
        duk_pop(ctx);
    }
    return WideToUtf8(Cesu8ToWide(duk_safe_to_string(ctx, -1), strlen(duk_safe_to_string(ctx, -1))));
}

void _FatalHandler(void* udata, const char* message)
{
    GLog::ErrorLogFmt("CefRenderer: script engine fatal error, message=%s", message ? message : "");
    // Duktape requires that a fatal error handler never returns, because the heap is unusable by
    // then. The whole process ends here, also when the renderer is only a thread in it.
    TerminateProcess(GetCurrentProcess(), kRendererExitCrashed);
}

}  // namespace

// A frame's script context: one duktape heap.
class CV8ContextImpl : public CefV8Context {
public:
    // `heap` may be null at first: the heap needs the address of m_state as its user data, so the
    // context has to exist before it. SetHeap supplies it afterwards.
    CV8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, duk_context* heap)
        : m_browser(browser), m_frame(frame), m_heap(heap)
    {
    }
    ~CV8ContextImpl() override { Release_(); }

    bool IsValid() override { return m_heap != nullptr; }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }
    CefRefPtr<CefFrame> GetFrame() override { return m_frame; }
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool Enter() override
    {
        t_contextStack.push_back(this);
        return true;
    }
    bool Exit() override
    {
        // Only the innermost context can be left. An Exit out of order returns false and leaves
        // the stack as it was, so with A then B entered, A's Exit fails until B has left.
        if (t_contextStack.empty() || t_contextStack.back() != this)
            return false;
        t_contextStack.pop_back();
        return true;
    }
    bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
    bool Eval(const CefString& code, const CefString& scriptUrl, int startLine, CefRefPtr<CefV8Value>& retval,
              CefRefPtr<CefV8Exception>& exception) override;

    duk_context* Heap() const { return m_heap; }
    void SetHeap(duk_context* heap) { m_heap = heap; }
    // Keeps a native function alive as long as the page may call it.
    void Keep(CefRefPtr<CefV8Value> value) { m_kept.push_back(value); }
    // Runs `code` in the page; false with the error text.
    bool Run(const std::wstring& code, const std::string& fileName, std::string& error);
    // Ends the context: the heap goes, the links to browser and frame too.
    void Release_()
    {
        // The heap goes first because destroying it can still run script finalizers, and those may
        // call native functions whose raw pointers lead into m_kept. Clearing the browser and
        // frame references afterwards breaks the cycle of frame and context holding each other. A
        // second call finds a null heap and does no harm, which the destructor relies on.
        if (m_heap)
            duk_destroy_heap(m_heap);
        m_heap = nullptr;
        m_kept.clear();
        m_browser = nullptr;
        m_frame = nullptr;
    }

    // Its address is the heap's user data, so it must stay in place as long as the heap lives. As
    // a member of the context, which destroys the heap in its destructor's body, it does.
    CPageState m_state;

private:
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    duk_context* m_heap;
    // Owns the function values whose raw pointers sit inside script functions. Entries stay until
    // Release_, whether or not the page still holds the function.
    std::vector<CefRefPtr<CefV8Value>> m_kept;
    IMPLEMENT_REFCOUNTING(CV8ContextImpl);
};

// A script value: a copy of a simple value, a native function, the global
// object of a context, or an object of a page (opaque here).
class CV8ValueImpl : public CefV8Value {
public:
    enum Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kString, kFunction, kObject, kGlobal };

    explicit CV8ValueImpl(Kind kind) : m_kind(kind) {}

    bool IsValid() override { return true; }
    bool IsUndefined() override { return m_kind == kUndefined; }
    bool IsNull() override { return m_kind == kNull; }
    bool IsBool() override { return m_kind == kBool; }
    bool IsInt() override { return m_kind == kInt; }
    // A value from script is never stored as kUInt, so a non-negative kInt counts as unsigned too.
    // A script's 5 answers true here, while 3000000000 arrives as kDouble and answers false.
    bool IsUInt() override { return m_kind == kUInt || (m_kind == kInt && m_number >= 0); }
    // True for the three number kinds, and so also the test by which the numeric getters decide
    // between the stored number and 0. A bool is not a number here: GetIntValue of true gives 0.
    bool IsDouble() override { return m_kind == kDouble || m_kind == kInt || m_kind == kUInt; }
    bool IsString() override { return m_kind == kString; }
    bool IsObject() override { return m_kind == kObject || m_kind == kGlobal || m_kind == kFunction; }
    bool IsFunction() override { return m_kind == kFunction; }
    bool GetBoolValue() override { return m_kind == kBool && m_number != 0; }
    int32_t GetIntValue() override { return IsDouble() ? static_cast<int32_t>(m_number) : 0; }
    uint32_t GetUIntValue() override { return IsDouble() ? static_cast<uint32_t>(m_number) : 0; }
    double GetDoubleValue() override { return IsDouble() ? m_number : 0.0; }
    CefString GetStringValue() override { return m_kind == kString ? CefString(m_text) : CefString(); }
    CefString GetFunctionName() override { return m_kind == kFunction ? CefString(m_text) : CefString(); }
    bool HasValue(const CefString& key) override;
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) override;

    Kind m_kind;
    // Holds bools as 0 or 1 and all number kinds. A double represents each int32 and uint32 value
    // exactly, so one field serves them without loss.
    double m_number = 0;
    std::wstring m_text;  // a string's text, a function's name
    // Must be set on a kFunction before it is pushed; the trampoline returns undefined to the page
    // when it is missing.
    CefRefPtr<CefV8Handler> m_handler;  // functions
    // A counted reference, so a global object that is kept past its page still points at a
    // context. That context then has no heap, and the property methods check for this and fail
    // quietly.
    CefRefPtr<CV8ContextImpl> m_context;  // the global object's context

private:
    IMPLEMENT_REFCOUNTING(CV8ValueImpl);
};

CefRefPtr<CefV8Value> CV8ContextImpl::GetGlobal()
{
    if (!m_heap)
        return nullptr;
    CefRefPtr<CV8ValueImpl> global = new CV8ValueImpl(CV8ValueImpl::kGlobal);
    global->m_context = this;
    return global.get();
}

class CV8ExceptionImpl : public CefV8Exception {
public:
    CV8ExceptionImpl(const std::string& message, const std::string& source) : m_message(message), m_source(source) {}
    CefString GetMessage() override { return m_message; }
    CefString GetScriptResourceName() override { return m_source; }
    int GetLineNumber() override { return 0; }

private:
    std::string m_message;
    std::string m_source;
    IMPLEMENT_REFCOUNTING(CV8ExceptionImpl);
};

namespace {

// Pushes `value` onto the heap of `context`.
void _PushValue(duk_context* ctx, CV8ContextImpl* context, CefRefPtr<CefV8Value> value);

// A script value at `index` as a framework value.
CefRefPtr<CefV8Value> _FromDuk(duk_context* ctx, duk_idx_t index)
{
    CefRefPtr<CV8ValueImpl> value;
    switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
        value = new CV8ValueImpl(CV8ValueImpl::kNull);
        break;
    case DUK_TYPE_BOOLEAN:
        value = new CV8ValueImpl(CV8ValueImpl::kBool);
        value->m_number = duk_get_boolean(ctx, index) ? 1 : 0;
        break;
    case DUK_TYPE_NUMBER: {
        const double number = duk_get_number(ctx, index);
        // Script has one number type, so the kind is derived from the value. 3 and 3.0 become
        // kInt, 2.5 becomes kDouble, and so does 2147483648, one past the int32 range. NaN and the
        // infinities fail isfinite and stay kDouble.
        const bool integral =
            std::isfinite(number) && std::floor(number) == number && number >= -2147483648.0 && number <= 2147483647.0;
        value = new CV8ValueImpl(integral ? CV8ValueImpl::kInt : CV8ValueImpl::kDouble);
        value->m_number = number;
        break;
    }
    case DUK_TYPE_STRING:
        value = new CV8ValueImpl(CV8ValueImpl::kString);
        value->m_text = _GetWide(ctx, index);
        break;
    case DUK_TYPE_OBJECT:
        value = new CV8ValueImpl(duk_is_function(ctx, index) ? CV8ValueImpl::kObject : CV8ValueImpl::kObject);
        break;
    // Undefined lands here together with the Duktape types that have no counterpart, such as
    // buffers and raw pointers.
    default:
        value = new CV8ValueImpl(CV8ValueImpl::kUndefined);
        break;
    }
    return value.get();
}

// What a native function's call produced, gathered before control returns to
// the script engine (which unwinds with longjmp, so no C++ object may be
// alive when it throws).
struct CNativeOutcome {
    // Says that the answer lies on top of the script stack, ready to be returned. While it is
    // false the page receives undefined.
    bool pushed = false;
    // A fixed array instead of a std::string, because duk_error leaves the trampoline by longjmp
    // and would skip a destructor. The zero fill also supplies the terminator after a truncated
    // copy.
    char error[512] = {0};
};

void _CallNative(duk_context* ctx, CV8ValueImpl* function, duk_idx_t argCount, CNativeOutcome& outcome)
{
    // Runs the handler with copies of the arguments at 0 to argCount - 1 and records the result in
    // `outcome`. It throws no script error for the handler's exception itself: its own strings and
    // references must be destroyed first, so the trampoline raises it after this has returned.
    CPageState* state = _StateOf(ctx);
    CV8ContextImpl* context = state ? state->context : nullptr;
    CefV8ValueList arguments;
    for (duk_idx_t i = 0; i < argCount; ++i)
        arguments.push_back(_FromDuk(ctx, i));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    bool handled = false;
    CefRefPtr<CefV8Value> object = context ? context->GetGlobal() : nullptr;
    if (context)
        context->Enter();
    // The handler has its own guard inside the Enter and Exit pair, so that a failing handler
    // still reaches Exit and the context stack stays balanced.
    RunGuarded("CefRenderer::NativeFunction",
               [&] { handled = function->m_handler->Execute(function->m_text, object, arguments, retval, exception); });
    if (context)
        context->Exit();
    if (!exception.empty()) {
        const std::string text = exception.ToString();
        // An exception wins over a return value, even when the handler set both. At most 511 bytes
        // are kept: a text of 600 bytes loses its last 89, and the final zero byte stays.
        strncpy(outcome.error, text.c_str(), sizeof(outcome.error) - 1);
        return;
    }
    if (handled && retval) {
        _PushValue(ctx, context, retval);
        outcome.pushed = true;
    }
}

duk_ret_t _NativeTrampoline(duk_context* ctx)
{
    // Taken before anything is pushed, since the function object and the pointer would otherwise
    // count as arguments. The function is registered with DUK_VARARGS, so the top is exactly what
    // the page passed.
    const duk_idx_t argCount = duk_get_top(ctx);
    duk_push_current_function(ctx);
    // The hidden symbol cannot be reached by ordinary property access from script, so a page can
    // neither read nor replace the pointer. The value behind it is kept alive by the context's
    // m_kept.
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("fn"));
    CV8ValueImpl* function = static_cast<CV8ValueImpl*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    if (!function || !function->m_handler)
        return 0;
    CNativeOutcome outcome;
    // A call whose arguments or answer cannot be converted returns nothing
    // to the page.
    if (!RunGuarded("CefRenderer::NativeCall", [&] { _CallNative(ctx, function, argCount, outcome); }))
        outcome.pushed = false;
    // duk_error does not return. At this point only plain data is left in this function, so the
    // jump skips no destructor, and the page sees an Error it can catch.
    if (outcome.error[0])
        return duk_error(ctx, DUK_ERR_ERROR, "%s", outcome.error);
    return outcome.pushed ? 1 : 0;
}

void _PushValue(duk_context* ctx, CV8ContextImpl* context, CefRefPtr<CefV8Value> value)
{
    // The cast is unchecked: each CefV8Value given here must be a CV8ValueImpl, as those from the
    // Create functions and _FromDuk are. A null reference is allowed and becomes undefined.
    CV8ValueImpl* impl = static_cast<CV8ValueImpl*>(value.get());
    if (!impl) {
        duk_push_undefined(ctx);
        return;
    }
    switch (impl->m_kind) {
    case CV8ValueImpl::kNull:
        duk_push_null(ctx);
        break;
    case CV8ValueImpl::kBool:
        duk_push_boolean(ctx, impl->m_number != 0);
        break;
    case CV8ValueImpl::kInt:
    case CV8ValueImpl::kUInt:
    case CV8ValueImpl::kDouble:
        duk_push_number(ctx, impl->m_number);
        break;
    case CV8ValueImpl::kString:
        _PushWide(ctx, impl->m_text);
        break;
    case CV8ValueImpl::kFunction: {
        duk_push_c_function(ctx, &_NativeTrampoline, DUK_VARARGS);
        // The property holds an address without a reference. Keep below ties the value's life to
        // the context, as the page may store the function and call it long after the native caller
        // has dropped its own reference.
        duk_push_pointer(ctx, impl);
        duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("fn"));
        duk_push_string(ctx, "name");
        _PushWide(ctx, impl->m_text);
        // The name is defined, not assigned, because the inherited name of a function is not
        // writable and a plain put would be refused. With the key at -2 and the text at -1, the
        // function sits at -3.
        duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
        if (context)
            context->Keep(value);
        break;
    }
    case CV8ValueImpl::kGlobal:
        // A global object has meaning only in its own heap. Pushed into another frame's heap, or
        // after its context was released, it turns into undefined.
        if (impl->m_context && impl->m_context.get() != nullptr && impl->m_context->Heap() == ctx)
            duk_push_global_object(ctx);
        else
            duk_push_undefined(ctx);
        break;
    // Undefined values end here, and so do kObject values: they carry no link to the script object
    // they came from, so an object that a handler receives and returns reaches the page as
    // undefined.
    default:
        duk_push_undefined(ctx);
        break;
    }
}

duk_ret_t _SetGlobalProp(duk_context* ctx, void* udata)
{
    // Stack: key, value. Property attributes travel in udata.
    const uintptr_t attribute = reinterpret_cast<uintptr_t>(udata);
    duk_push_global_object(ctx);
    // Moves the global object to the bottom and leaves key and value on top, which is where
    // duk_def_prop takes them from.
    duk_insert(ctx, 0);
    // The HAVE flags state that each attribute is being set, so a missing WRITABLE, ENUMERABLE or
    // CONFIGURABLE bit means off rather than unchanged. The framework's attributes are negative,
    // hence the inverted tests: READONLY alone gives a property that is enumerable and
    // configurable but not writable. FORCE lets a property that is not configurable be redefined.
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_HAVE_WRITABLE |
        DUK_DEFPROP_HAVE_ENUMERABLE | DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
        flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
        flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
        flags |= DUK_DEFPROP_CONFIGURABLE;
    duk_def_prop(ctx, 0, flags);
    return 0;
}

duk_ret_t _GetGlobalProp(duk_context* ctx, void*)
{
    // Stack: key.
    duk_push_global_object(ctx);
    duk_insert(ctx, 0);
    duk_get_prop(ctx, 0);
    return 1;
}

}  // namespace

bool CV8ValueImpl::HasValue(const CefString& key)
{
    // Property access works on the global object alone; for other kinds, and once the context is
    // released, the key counts as absent.
    if (m_kind != kGlobal || !m_context || !m_context->Heap())
        return false;
    duk_context* ctx = m_context->Heap();
    duk_push_global_object(ctx);
    const std::string name = WideToCesu8(key.ToWString());
    const bool has = duk_has_prop_lstring(ctx, -1, name.data(), name.size()) != 0;
    duk_pop(ctx);
    return has;
}

CefRefPtr<CefV8Value> CV8ValueImpl::GetValue(const CefString& key)
{
    if (m_kind != kGlobal || !m_context || !m_context->Heap())
        return nullptr;
    duk_context* ctx = m_context->Heap();
    const std::string name = WideToCesu8(key.ToWString());
    const duk_idx_t top = duk_get_top(ctx);
    duk_push_lstring(ctx, name.data(), name.size());
    CefRefPtr<CefV8Value> value;
    // The read runs protected because the property may be a getter that throws. An error outside a
    // protected call would go to the fatal handler and end the process. On a throw the caller
    // receives null, which differs from the undefined value of a missing property.
    if (duk_safe_call(ctx, &_GetGlobalProp, nullptr, 1, 1) == DUK_EXEC_SUCCESS)
        value = _FromDuk(ctx, -1);
    // Drops the result or the error alike, so the caller's stack depth is restored on both paths.
    duk_set_top(ctx, top);
    return value;
}

bool CV8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute)
{
    if (m_kind != kGlobal || !m_context || !m_context->Heap())
        return false;
    duk_context* ctx = m_context->Heap();
    const std::string name = WideToCesu8(key.ToWString());
    const duk_idx_t top = duk_get_top(ctx);
    duk_push_lstring(ctx, name.data(), name.size());
    // A null `value` is stored as undefined. A function value is also added to the context's kept
    // list here, before the property is known to be set.
    _PushValue(ctx, m_context, value);
    const duk_int_t rc =
        duk_safe_call(ctx, &_SetGlobalProp, reinterpret_cast<void*>(static_cast<uintptr_t>(attribute)), 2, 1);
    duk_set_top(ctx, top);
    if (rc != DUK_EXEC_SUCCESS) {
        GLog::ErrorLogFmt("CefV8Value::SetValue: property not set, key=%s", key.ToString().c_str());
        return false;
    }
    return true;
}

bool CV8ContextImpl::Run(const std::wstring& code, const std::string& fileName, std::string& error)
{
    if (!m_heap) {
        error = "context released";
        return false;
    }
    duk_context* ctx = m_heap;
    // Run compiles as a program and discards the result, unlike Eval. It does not enter the
    // context itself: RunInFrame and _AddFrame do that around the call, so that handlers called by
    // the script find a current context.
    const std::string source = WideToCesu8(code);
    const duk_idx_t top = duk_get_top(ctx);
    // The compile call takes the file name from the top of the stack and leaves the compiled
    // function there, or the error. The same holds for duk_pcall, so after either failure
    // _ErrorText finds the error on top.
    duk_push_string(ctx, fileName.c_str());
    bool ok = duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) == 0;
    if (ok)
        ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    if (!ok)
        error = _ErrorText(ctx);
    duk_set_top(ctx, top);
    return ok;
}

bool CV8ContextImpl::Eval(const CefString& code, const CefString& scriptUrl, int startLine,
                          CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception)
{
    if (!m_heap)
        return false;
    duk_context* ctx = m_heap;
    const std::string source = WideToCesu8(code.ToWString());
    const duk_idx_t top = duk_get_top(ctx);
    duk_push_string(ctx, scriptUrl.ToString().c_str());
    // DUK_COMPILE_EVAL makes the value of the last expression the result: for "var a = 2; a + 1"
    // the caller gets the int 3.
    bool ok = duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(), source.size()) == 0;
    if (ok)
        ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    // Exactly one of the two outputs is set once the code was tried. With a released context the
    // early return sets neither, so a caller has to expect false without an exception.
    if (ok)
        retval = _FromDuk(ctx, -1);
    else
        exception = new CV8ExceptionImpl(_ErrorText(ctx), scriptUrl.ToString());
    duk_set_top(ctx, top);
    return ok;
}

// --- Render-side browser and frames ---------------------------------------

class CRenderBrowser;

class CRenderFrame : public CefFrame {
public:
    CRenderFrame(CRenderer* renderer, CefRefPtr<CefBrowser> browser, int64 id, bool isMain, const std::wstring& url)
        : m_renderer(renderer), m_browser(browser), m_id(id), m_isMain(isMain), m_url(url)
    {
    }
    bool IsValid() override { return m_valid; }
    void LoadURL(const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) override;
    bool IsMain() override { return m_isMain; }
    bool IsFocused() override { return m_isMain; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return m_id; }
    CefRefPtr<CefFrame> GetParent() override;
    CefString GetURL() override { return m_url; }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }
    CefRefPtr<CefV8Context> GetV8Context() override { return m_context.get(); }
    void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

    // Not owned, and null once _Unload has dropped the frame. A handler may keep a frame longer
    // than its page lasts, so the framework methods test this before they use it.
    CRenderer* m_renderer;
    CefRefPtr<CefBrowser> m_browser;
    int64 m_id;
    bool m_isMain;
    std::wstring m_url;
    std::wstring m_title;
    bool m_valid = true;
    // Null when no script heap could be created and again after the page ended. The context refers
    // back to this frame, a cycle that Release_ undoes.
    CefRefPtr<CV8ContextImpl> m_context;

private:
    IMPLEMENT_REFCOUNTING(CRenderFrame);
};

class CRenderBrowser : public CefBrowser {
public:
    CRenderBrowser(int id) : m_id(id) {}
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    size_t GetFrameCount() override { return m_frames.size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override
    {
        identifiers.clear();
        for (const auto& frame : m_frames)
            identifiers.push_back(frame->m_id);
    }
    void Reload() override;
    void ReloadIgnoreCache() override { Reload(); }
    void StopLoad() override {}
    bool IsLoading() override { return false; }
    bool CanGoBack() override { return false; }
    bool CanGoForward() override { return false; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return !m_frames.empty(); }

    int m_id;
    // Emptied by _Unload and filled in the order of the load frame's documents. GetMainFrame takes
    // the front entry without looking at m_isMain, so the main document must come first.
    std::vector<CefRefPtr<CRenderFrame>> m_frames;  // the main frame first

private:
    IMPLEMENT_REFCOUNTING(CRenderBrowser);
};

CefRefPtr<CefFrame> CRenderBrowser::GetMainFrame()
{
    return m_frames.empty() ? nullptr : CefRefPtr<CefFrame>(m_frames.front().get());
}

CefRefPtr<CefFrame> CRenderBrowser::GetFrame(int64 identifier)
{
    for (const auto& frame : m_frames)
        if (frame->m_id == identifier)
            return frame.get();
    return nullptr;
}

CefRefPtr<CefFrame> CRenderFrame::GetParent()
{
    if (m_isMain || !m_browser)
        return nullptr;
    return m_browser->GetMainFrame();
}

// --- The renderer -----------------------------------------------------------

struct CTimer {
    // One pending call of the prelude's fire function. The callback itself stays in the script's
    // timer table under `id`. clearTimeout only deletes that table entry, so a cleared timer still
    // comes due here and fire then finds nothing to run.
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    int64 frameId;
    int id;
    // The page generation at scheduling time. Frame ids and script timer ids may recur on the next
    // page, so without it an old timer could fire a new page's callback.
    unsigned generation;
};

class CRenderer {
public:
    // The inbox is held by reference and must outlive the renderer. A null app is accepted and
    // simply leaves the handler unset, which the code tests before each callback.
    CRenderer(CefRefPtr<CefApp> app, int browserId, CFrameQueue& inbox, FrameSender send, bool ownProcess)
        : m_app(app), m_inbox(inbox), m_send(std::move(send)), m_ownProcess(ownProcess)
    {
        m_browser = new CRenderBrowser(browserId);
        if (m_app)
            m_handler = m_app->GetRenderProcessHandler();
    }

    int Run();

    // Every report names the page it is about.
    void Send(Json::Value frame)
    {
        // A frame that already names its navigation keeps it, as the done report does; the others
        // get the number of the page loaded now.
        if (!frame.isMember("nav"))
            frame["nav"] = m_currentNav;
        m_send(ToFrame(frame));
    }
    // `frame` as Send would write it.
    std::string FrameText(Json::Value frame) const
    {
        if (!frame.isMember("nav"))
            frame["nav"] = m_currentNav;
        return ToFrame(frame);
    }
    void SendText(const std::string& text) { m_send(text); }
    void SendConsole(int64 frameId, const std::string& level, const std::string& text)
    {
        Json::Value out;
        out["t"] = "console";
        out["frame"] = static_cast<Json::Int64>(frameId);
        out["level"] = level;
        out["text"] = text;
        Send(out);
    }
    void Navigate(int64 frameId, const std::string& url)
    {
        Json::Value out;
        out["t"] = "navigate";
        out["frame"] = static_cast<Json::Int64>(frameId);
        out["url"] = url;
        Send(out);
    }
    void RunInFrame(CRenderFrame* frame, const std::wstring& code, const std::string& fileName);
    void Schedule(int64 frameId, int id, double delayMs);
    void RequestCrash();
    const std::string& UserAgent() const { return m_userAgent; }
    const std::string& Language() const { return m_language; }

private:
    void _Handle(const std::string& text);
    void _Load(const Json::Value& frame);
    // Makes the frame of `doc`, its context and runs its scripts; false when
    // the page was replaced or crashed meanwhile.
    bool _AddFrame(const Json::Value& doc);
    void _Unload();
    bool _MakeContext(CRenderFrame* frame, const std::string& title);
    void _RunDueTimers();
    DWORD _NextWaitMs() const;

    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefRenderProcessHandler> m_handler;
    CefRefPtr<CRenderBrowser> m_browser;
    CFrameQueue& m_inbox;
    FrameSender m_send;
    bool m_ownProcess;
    // Set in place of ending the process when the renderer is a thread. Script loops and timers
    // look at it between runs, and Run then ends with the crash exit code.
    bool m_crashRequested = false;
    std::string m_userAgent;
    std::string m_language;
    // Counts page teardowns. Code that may outlast a page compares a saved copy with this one to
    // see whether its page is still there.
    unsigned m_generation = 0;
    int m_currentNav = 0;
    uint64_t m_timerOrder = 0;
    std::vector<CTimer> m_timers;
};

void CRenderFrame::LoadURL(const CefString& url)
{
    // Nothing changes in this frame yet: the resolved address is only reported. Until the browser
    // side answers with a load frame, the running script keeps its context and its old address.
    if (m_renderer)
        m_renderer->Navigate(m_id, ResolveUrl(WideToUtf8(m_url), url.ToString()));
}

void CRenderFrame::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine)
{
    if (m_renderer && m_valid)
        m_renderer->RunInFrame(this, code.ToWString(), scriptUrl.empty() ? WideToUtf8(m_url) : scriptUrl.ToString());
}

void CRenderFrame::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message)
{
    if (targetProcess != PID_BROWSER || !message || !m_renderer || !m_valid) {
        GLog::ErrorLogFmt("CefFrame::SendProcessMessage: dropped in the renderer, target=%d", targetProcess);
        return;
    }
    Json::Value out;
    out["t"] = "msg";
    out["frame"] = static_cast<Json::Int64>(m_id);
    out["name"] = message->GetName().ToString();
    out["args"] = ArgsToJson(message->GetArgumentList());
    // One bound for both kinds of link: a message that would not fit a pipe
    // frame is refused here, and the browser side hears of it, also when the
    // renderer is a thread of its own process.
    const std::string text = m_renderer->FrameText(out);
    const size_t bytes = text.size();
    if (bytes > kMaxFrameBytes) {
        GLog::ErrorLogFmt("CefFrame::SendProcessMessage: message larger than the link's bound, refused, name=%s, "
                          "bytes=%zu",
                          message->GetName().ToString().c_str(), bytes);
        Json::Value refused;
        refused["t"] = "msgrefused";
        refused["frame"] = static_cast<Json::Int64>(m_id);
        refused["name"] = message->GetName().ToString();
        refused["bytes"] = static_cast<Json::UInt64>(bytes);
        m_renderer->Send(refused);
        return;
    }
    m_renderer->SendText(text);
}

void CRenderBrowser::Reload()
{
    if (!m_frames.empty())
        m_frames.front()->LoadURL(m_frames.front()->m_url);
}

namespace {

// Null-safe lookup shared by the page's natives, which turn into no-ops without a frame.
CRenderFrame* _FrameOf(duk_context* ctx)
{
    CPageState* state = _StateOf(ctx);
    return state ? state->frame : nullptr;
}

// The page's natives. Each reads its arguments as the prelude passes them
// (already strings or numbers) and keeps C++ objects inside a guarded block.
duk_ret_t _NativeTitleGet(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    _PushWide(ctx, frame ? frame->m_title : std::wstring());
    return 1;
}

duk_ret_t _NativeTitleSet(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    if (!frame)
        return 0;
    RunGuarded("CefRenderer::TitleSet", [&] {
        // Stored for iframes as well, so that each document reads back its own title, but only the
        // main frame's title is reported to the browser.
        frame->m_title = _GetWide(ctx, 0);
        if (frame->m_isMain) {
            Json::Value out;
            out["t"] = "title";
            out["title"] = WideToUtf8(frame->m_title);
            frame->m_renderer->Send(out);
        }
    });
    return 0;
}

duk_ret_t _NativeHref(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    _PushWide(ctx, frame ? frame->m_url : std::wstring());
    return 1;
}

duk_ret_t _NativeNavigate(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    // Serves location.href, assign, replace and reload alike, since the prelude sends all of them
    // here. The call returns at once and the script goes on running.
    if (frame)
        RunGuarded("CefRenderer::Navigate", [&] { frame->LoadURL(_GetWide(ctx, 0)); });
    return 0;
}

duk_ret_t _NativeOpen(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    if (!frame)
        return 0;
    RunGuarded("CefRenderer::Open", [&] {
        // Only reports the wish for a popup. No window object comes back: the prelude's open
        // returns null to the page whatever the browser side decides. The third argument is
        // already reduced to whether a non-empty feature string was given.
        Json::Value out;
        out["t"] = "popup";
        out["frame"] = static_cast<Json::Int64>(frame->m_id);
        out["url"] = ResolveUrl(WideToUtf8(frame->m_url), WideToUtf8(_GetWide(ctx, 0)));
        out["name"] = WideToUtf8(_GetWide(ctx, 1));
        out["features"] = duk_get_boolean(ctx, 2) != 0;
        frame->m_renderer->Send(out);
    });
    return 0;
}

duk_ret_t _NativeLog(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    if (frame)
        RunGuarded("CefRenderer::Log", [&] {
            frame->m_renderer->SendConsole(frame->m_id, WideToUtf8(_GetWide(ctx, 0)), WideToUtf8(_GetWide(ctx, 1)));
        });
    return 0;
}

duk_ret_t _NativeSchedule(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    // The id was chosen by the prelude's own counter, so this side needs to return nothing and
    // only hands the id back when the timer is due.
    const int id = duk_get_int(ctx, 0);
    const double delay = duk_get_number(ctx, 1);
    if (frame)
        RunGuarded("CefRenderer::Schedule", [&] { frame->m_renderer->Schedule(frame->m_id, id, delay); });
    return 0;
}

duk_ret_t _NativeCrash(duk_context* ctx)
{
    CRenderFrame* frame = _FrameOf(ctx);
    // With an own process this call does not return. In thread mode it only sets a flag, and the
    // script error below then unwinds the running code so that control gets back to the loop.
    if (frame)
        frame->m_renderer->RequestCrash();
    return duk_error(ctx, DUK_ERR_ERROR, "renderer crashed");
}

// The page environment, written in the page's own language (ES5).
const char kPrelude[] = R"JS((function (g, n) {
  g.window = g; g.self = g; g.top = g; g.parent = g;
  var doc = {};
  Object.defineProperty(doc, 'title', {
    get: function () { return n.titleGet(); },
    set: function (v) { n.titleSet(String(v)); }, enumerable: true });
  var loc = {};
  Object.defineProperty(loc, 'href', {
    get: function () { return n.href(); },
    set: function (v) { n.navigate(String(v)); }, enumerable: true });
  loc.assign = function (u) { n.navigate(String(u)); };
  loc.replace = loc.assign;
  loc.reload = function () { n.navigate(n.href()); };
  loc.toString = function () { return n.href(); };
  Object.defineProperty(doc, 'location', { get: function () { return loc; }, enumerable: true });
  Object.defineProperty(g, 'location', {
    get: function () { return loc; },
    set: function (v) { n.navigate(String(v)); }, enumerable: true });
  g.document = doc;
  g.navigator = { userAgent: n.ua, language: n.lang };
  g.open = function (url, name, features) {
    n.open(url === undefined || url === null ? '' : String(url),
           name === undefined || name === null ? '' : String(name),
           features !== undefined && features !== null && String(features) !== '');
    return null;
  };
  function line(args) {
    var parts = [];
    for (var i = 0; i < args.length; i++) parts.push(String(args[i]));
    return parts.join(' ');
  }
  g.console = {
    log: function () { n.log('info', line(arguments)); },
    info: function () { n.log('info', line(arguments)); },
    warn: function () { n.log('warning', line(arguments)); },
    error: function () { n.log('error', line(arguments)); }
  };
  var timers = {}, nextId = 1;
  function addTimer(fn, ms, args, repeat) {
    var id = nextId++;
    ms = Number(ms) || 0;
    // an interval never spins: at least 4 ms between its runs
    if (repeat && ms < 4) ms = 4;
    timers[id] = { fn: fn, args: args, ms: ms, repeat: repeat };
    n.schedule(id, ms);
    return id;
  }
  g.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
  g.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
  g.clearTimeout = function (id) { delete timers[id]; };
  g.clearInterval = g.clearTimeout;
  n.fire = function (id) {
    var t = timers[id];
    if (!t) return;
    // the next run is due before this one runs, so the function may clear it
    if (t.repeat) n.schedule(id, t.ms); else delete timers[id];
    if (typeof t.fn === 'function') t.fn.apply(g, t.args); else (0, eval)(String(t.fn));
  };
  g.__vane_cef_crash = function () { n.crash(); };
})(this, __vane_native);
delete this.__vane_native;
)JS";

void _PutNative(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t args)
{
    // Expects the target object on top of the stack. With a fixed argument count Duktape fills
    // missing arguments with undefined and drops extra ones, so a native can read its indices
    // without checking the count.
    duk_push_c_function(ctx, fn, args);
    duk_put_prop_string(ctx, -2, name);
}

duk_ret_t _InstallNatives(duk_context* ctx, void* udata)
{
    // Runs under duk_safe_call, so running out of memory here becomes an error code instead of a
    // fatal error. User agent and language are copied into the heap now, which is why _Load sets
    // both before it adds a frame.
    CRenderer* renderer = static_cast<CRenderer*>(udata);
    duk_push_global_stash(ctx);
    duk_push_object(ctx);
    _PutNative(ctx, "titleGet", _NativeTitleGet, 0);
    _PutNative(ctx, "titleSet", _NativeTitleSet, 1);
    _PutNative(ctx, "href", _NativeHref, 0);
    _PutNative(ctx, "navigate", _NativeNavigate, 1);
    _PutNative(ctx, "open", _NativeOpen, 3);
    _PutNative(ctx, "log", _NativeLog, 2);
    _PutNative(ctx, "schedule", _NativeSchedule, 2);
    _PutNative(ctx, "crash", _NativeCrash, 0);
    duk_push_string(ctx, renderer->UserAgent().c_str());
    duk_put_prop_string(ctx, -2, "ua");
    duk_push_string(ctx, renderer->Language().c_str());
    duk_put_prop_string(ctx, -2, "lang");
    // The same object is stored twice. The prelude takes the global name, adds `fire` to the
    // object and deletes the name; the stash entry is out of the script's reach and still leads
    // _RunDueTimers to `fire`.
    duk_dup(ctx, -1);
    duk_put_prop_string(ctx, -3, "vane");  // stash.vane: the natives, for timers
    duk_put_global_string(ctx, "__vane_native");
    duk_pop(ctx);
    return 0;
}

}  // namespace

void CRenderer::RunInFrame(CRenderFrame* frame, const std::wstring& code, const std::string& fileName)
{
    if (!frame->m_context)
        return;
    std::string error;
    frame->m_context->Enter();
    const bool ok = frame->m_context->Run(code, fileName, error);
    frame->m_context->Exit();
    // A failing script does not stop its caller: the error becomes a console report of the frame,
    // and the next script runs.
    if (!ok)
        SendConsole(frame->m_id, "error", "Uncaught " + error);
}

void CRenderer::Schedule(int64 frameId, int id, double delayMs)
{
    // Written as a negated comparison so that NaN is caught together with negative delays. More
    // than 86400000 ms, one day, also becomes 0: a delay of 90000000 makes the timer due at once.
    // This keeps the cast below in range; it drops fractions, so 1.9 waits 1 ms.
    if (!(delayMs >= 0) || delayMs > 86400000.0)
        delayMs = 0;
    CTimer timer;
    timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(delayMs));
    // Breaks ties between timers with the same due time in favour of the one scheduled first.
    timer.order = ++m_timerOrder;
    timer.frameId = frameId;
    timer.id = id;
    timer.generation = m_generation;
    m_timers.push_back(timer);
}

void CRenderer::RequestCrash()
{
    GLog::ErrorLogFmt("CefRenderer: the page asked for a crash, browser=%d", m_browser->m_id);
    if (m_ownProcess)
        TerminateProcess(GetCurrentProcess(), kRendererExitCrashed);
    m_crashRequested = true;
}

DWORD CRenderer::_NextWaitMs() const
{
    if (m_timers.empty())
        return 1000;
    auto next = m_timers.front().due;
    for (const CTimer& timer : m_timers)
        if (timer.due < next)
            next = timer.due;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    // Due or overdue timers give 0, so the inbox is only polled. Longer waits are capped: 2500 ms
    // left gives 1000, after which the loop asks again, and 40 ms left gives 40. A remainder below
    // one millisecond is cut to 0.
    return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count() > 1000 ? 1000 : left.count());
}

void CRenderer::_RunDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    // Due timers are moved to a list of their own before any runs. Callbacks schedule new timers,
    // which would invalidate iterators into m_timers. It also means that a callback which keeps
    // setting zero delays runs once per pass and cannot keep the loop from its inbox.
    std::vector<CTimer> due;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->due <= now && it->generation == m_generation) {
            due.push_back(*it);
            it = m_timers.erase(it);
        } else if (it->generation != m_generation) {
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    // Timers sit in m_timers in scheduling order, not by due time. Of one set for 50 ms and a
    // later one for 10 ms, both overdue, the second runs first.
    std::sort(due.begin(), due.end(),
              [](const CTimer& a, const CTimer& b) { return a.due == b.due ? a.order < b.order : a.due < b.due; });
    for (const CTimer& timer : due) {
        // Checked before each timer, because the callback before it may have asked for a crash.
        if (timer.generation != m_generation || m_crashRequested)
            break;
        CefRefPtr<CefFrame> frame = m_browser->GetFrame(timer.frameId);
        CRenderFrame* impl = static_cast<CRenderFrame*>(frame.get());
        if (!impl || !impl->m_context || !impl->m_context->Heap())
            continue;
        duk_context* ctx = impl->m_context->Heap();
        const duk_idx_t top = duk_get_top(ctx);
        impl->m_context->Enter();
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, "vane");
        duk_push_string(ctx, "fire");
        duk_push_int(ctx, timer.id);
        // The stack holds stash, natives, "fire" and the id, so the natives object is at -3. For
        // an interval, fire schedules the next run before it calls the function; the period counts
        // from that moment, not from the previous due time.
        const bool ok = duk_pcall_prop(ctx, -3, 1) == DUK_EXEC_SUCCESS;
        std::string error;
        if (!ok)
            error = _ErrorText(ctx);
        duk_set_top(ctx, top);
        impl->m_context->Exit();
        if (!ok)
            SendConsole(timer.frameId, "error", "Uncaught " + error);
    }
}

bool CRenderer::_MakeContext(CRenderFrame* frame, const std::string& title)
{
    frame->m_title = Utf8ToWide(title);
    // The context starts without a heap so that the address of its state can be given to
    // duk_create_heap, which needs it as user data.
    CefRefPtr<CV8ContextImpl> context = new CV8ContextImpl(m_browser.get(), frame, nullptr);
    CPageState* state = &context->m_state;
    state->renderer = this;
    state->frame = frame;
    state->context = context.get();
    // The natives find their frame through the heap's user data.
    duk_context* heap = duk_create_heap(nullptr, nullptr, nullptr, state, &_FatalHandler);
    if (!heap) {
        GLog::ErrorLogFmt("CefRenderer: no script heap, frame=%lld", static_cast<long long>(frame->m_id));
        // The frame then stays in the browser's list without a context, which is why callers test
        // m_context before they run code in it.
        return false;
    }
    context->SetHeap(heap);
    frame->m_context = context;
    return true;
}

void CRenderer::_Unload()
{
    // Raised before the handlers run, so code still in progress for the old page can tell that it
    // ended.
    ++m_generation;
    m_timers.clear();
    for (const auto& frame : m_browser->m_frames) {
        if (frame->m_context && m_handler) {
            // The handler is told while the heap still exists and the context is entered, so it
            // can read or clean up script values a last time. Release_ follows only after that.
            frame->m_context->Enter();
            RunGuarded("CefRenderer::OnContextReleased",
                       [&] { m_handler->OnContextReleased(m_browser.get(), frame.get(), frame->m_context.get()); });
            frame->m_context->Exit();
        }
        if (frame->m_context)
            frame->m_context->Release_();
        frame->m_context = nullptr;
        frame->m_valid = false;
        // Cleared after Release_, since finalizers run by the heap's end may call natives, and
        // those use the renderer through this pointer.
        frame->m_renderer = nullptr;
    }
    m_browser->m_frames.clear();
}

bool CRenderer::_AddFrame(const Json::Value& doc)
{
    const unsigned generation = m_generation;
    CefRefPtr<CRenderFrame> page = new CRenderFrame(this, m_browser.get(), doc["id"].asInt64(), doc["main"].asBool(),
                                                    Utf8ToWide(doc["url"].asString()));
    // Listed before any script or handler runs, so that both can find the frame by its id and
    // GetMainFrame works inside OnContextCreated.
    m_browser->m_frames.push_back(page);
    // A missing heap counts as a page without scripts, not as a lost page: the load goes on and
    // done is still reported.
    if (!_MakeContext(page.get(), doc["title"].asString()))
        return true;
    CV8ContextImpl* context = page->m_context.get();
    context->Enter();
    std::string error;
    // The natives must be installed before the prelude, which takes them as its argument. Both
    // precede OnContextCreated, and that precedes the page's scripts, so functions a handler adds
    // to the global object are there for the first script.
    const bool ok = duk_safe_call(context->Heap(), &_InstallNatives, this, 0, 1) == DUK_EXEC_SUCCESS &&
        context->Run(Utf8ToWide(kPrelude), "vane:prelude", error);
    if (!ok)
        GLog::ErrorLogFmt("CefRenderer: page environment failed, error=%s", error.c_str());
    if (m_handler)
        RunGuarded("CefRenderer::OnContextCreated",
                   [&] { m_handler->OnContextCreated(m_browser.get(), page.get(), context); });
    context->Exit();
    // Sent before the scripts run, so a title that a script sets is reported after the document's
    // own and wins.
    if (page->m_isMain && doc["hasTitle"].asBool()) {
        Json::Value out;
        out["t"] = "title";
        out["title"] = doc["title"].asString();
        Send(out);
    }
    // In document order, each under its own address (a file's, or the page's).
    const Json::Value& scripts = doc["scripts"];
    for (Json::ArrayIndex s = 0; s < scripts.size(); ++s) {
        if (m_generation != generation || m_crashRequested || !page->m_context)
            break;
        RunInFrame(page.get(), Utf8ToWide(scripts[s]["code"].asString()), scripts[s]["url"].asString());
    }
    return m_generation == generation && !m_crashRequested;
}

void CRenderer::_Load(const Json::Value& frame)
{
    // The old page ends under its old navigation number, so reports its handlers send while being
    // released are not taken for the new page's. The number changes only after that, and before
    // the first new script runs.
    _Unload();
    m_currentNav = frame["nav"].asInt();
    m_userAgent = frame["ua"].asString();
    m_language = frame["lang"].asString();
    const Json::Value& docs = frame["frames"];
    for (Json::ArrayIndex i = 0; i < docs.size(); ++i)
        if (!_AddFrame(docs[i]))
            return;
    Json::Value done;
    done["t"] = "done";
    done["nav"] = frame["nav"];
    const CefRefPtr<CefFrame> main = m_browser->GetMainFrame();
    // Read from the frame, not from the load frame's text, as the scripts may have changed the
    // title by now.
    done["title"] = main ? WideToUtf8(static_cast<CRenderFrame*>(main.get())->m_title) : std::string();
    Send(done);
}

void CRenderer::_Handle(const std::string& text)
{
    Json::Value frame;
    if (!ParseFrame(text, frame, "CefRenderer"))
        return;
    const std::string kind = frame["t"].asString();
    if (kind == "load") {
        _Load(frame);
        return;
    }
    if (kind == "frame") {
        // An iframe of the current page, loaded after it.
        if (frame["nav"].asInt() != m_currentNav || m_browser->m_frames.empty())
            return;
        if (!_AddFrame(frame["frame"]))
            return;
        Json::Value done;
        done["t"] = "framedone";
        done["frame"] = frame["frame"]["id"];
        Send(done);
        return;
    }
    if (kind == "exec" || kind == "msg") {
        // `target` holds a reference for the whole branch, so the frame stays alive while its
        // script or handler runs.
        CefRefPtr<CefFrame> target = m_browser->GetFrame(frame["frame"].asInt64());
        CRenderFrame* impl = static_cast<CRenderFrame*>(target.get());
        if (!impl) {
            GLog::InfoLogFmt("CefRenderer: %s for a frame that is gone, frame=%lld", kind.c_str(),
                             static_cast<long long>(frame["frame"].asInt64()));
            return;
        }
        if (kind == "exec") {
            const std::string url = frame["url"].asString();
            RunInFrame(impl, Utf8ToWide(frame["code"].asString()), url.empty() ? WideToUtf8(impl->m_url) : url);
            return;
        }
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(frame["name"].asString());
        CefRefPtr<CefListValue> args = ArgsFromJson(frame["args"]);
        for (size_t i = 0; i < args->GetSize(); ++i)
            message->GetArgumentList()->SetValue(i, args->GetValue(i));
        bool handled = false;
        // Entered for the handler's sake: GetCurrentContext then names the context of the frame
        // the message was sent to. A frame without a heap still gets its messages, just without a
        // current context.
        if (impl->m_context)
            impl->m_context->Enter();
        if (m_handler)
            RunGuarded("CefRenderer::OnProcessMessageReceived", [&] {
                handled = m_handler->OnProcessMessageReceived(m_browser.get(), impl, PID_BROWSER, message);
            });
        if (impl->m_context)
            impl->m_context->Exit();
        if (!handled)
            GLog::InfoLogFmt("CefRenderer: process message not handled, name=%s", frame["name"].asString().c_str());
        return;
    }
    GLog::ErrorLogFmt("CefRenderer: unknown frame kind dropped, kind=%s", kind.c_str());
}

int CRenderer::Run()
{
    t_onRendererThread = true;
    if (m_handler) {
        // Both callbacks come before the first frame is taken from the inbox, so they are done
        // before any context exists.
        RunGuarded("CefRenderer::OnWebKitInitialized", [&] { m_handler->OnWebKitInitialized(); });
        RunGuarded("CefRenderer::OnBrowserCreated", [&] { m_handler->OnBrowserCreated(m_browser.get(), nullptr); });
    }
    int exitCode = kRendererExitOk;
    for (;;) {
        std::string text;
        // The wait ends with a frame or when the next timer is due. A negative result ends the
        // loop with the normal exit code, 0 means that no frame came, and a positive one that
        // `text` holds a frame.
        const int got = m_inbox.Pop(text, _NextWaitMs());
        if (got < 0)
            break;
        if (got > 0)
            RunGuarded("CefRenderer::Handle", [&] { _Handle(text); });
        // Runs after each frame as well as after a timeout, so a steady stream of frames does not
        // hold up the timers. A crash asked for by the frame just handled skips it.
        if (!m_crashRequested)
            RunGuarded("CefRenderer::Timers", [&] { _RunDueTimers(); });
        if (m_crashRequested) {
            exitCode = kRendererExitCrashed;
            break;
        }
    }
    // Contexts are released before the browser is reported as destroyed, on a crash exit too, so a
    // handler can rely on that order.
    _Unload();
    if (m_handler)
        RunGuarded("CefRenderer::OnBrowserDestroyed", [&] { m_handler->OnBrowserDestroyed(m_browser.get()); });
    t_onRendererThread = false;
    return exitCode;
}

int RunRenderer(CefRefPtr<CefApp> app, int browserId, CFrameQueue& inbox, FrameSender send, bool ownProcess)
{
    // The renderer lives on this call's stack. The call blocks until the loop ends, so `inbox` has
    // to stay valid just that long.
    CRenderer renderer(app, browserId, inbox, std::move(send), ownProcess);
    return renderer.Run();
}

bool OnRendererThread() { return t_onRendererThread; }

}  // namespace cefimpl

// --- Static entry points of the script side --------------------------------

using cefimpl::CV8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new CV8ValueImpl(CV8ValueImpl::kUndefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new CV8ValueImpl(CV8ValueImpl::kNull); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value)
{
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kBool);
    v->m_number = value ? 1 : 0;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value)
{
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kInt);
    v->m_number = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value)
{
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kUInt);
    v->m_number = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value)
{
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kDouble);
    v->m_number = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value)
{
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kString);
    v->m_text = value.ToWString();
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler)
{
    // A function without a handler could not be called, so none is made. The null that results is
    // stored as undefined if it is passed to SetValue.
    if (!handler)
        return nullptr;
    CefRefPtr<CV8ValueImpl> v = new CV8ValueImpl(CV8ValueImpl::kFunction);
    v->m_text = name.ToWString();
    v->m_handler = handler;
    return v.get();
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext()
{
    // Looks at the calling thread's own stack. Outside a script run or handler callback, or on
    // another thread, it is null.
    return cefimpl::t_contextStack.empty() ? nullptr : CefRefPtr<CefV8Context>(cefimpl::t_contextStack.back());
}
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return !cefimpl::t_contextStack.empty(); }
