// The browser framework's basic types: the reference count shared by every
// framework object, the smart pointer that holds it, the UTF-16 string, the
// plain structures and the constants the handlers and calls use.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Supplies the value types that the rest of the framework's interface is built from. Object
// lifetime rests on three parts: an interface declares the counting calls, IMPLEMENT_REFCOUNTING
// puts the counter and the deletion into the concrete class, and CefRefPtr makes the calls as it
// is copied, moved and destroyed. Text passes through CefString, which stores wide text and
// converts to and from UTF-8 at its edges. The remaining structures are plain data whose defaults
// make a fresh instance usable without further clearing, and the enumerations fix the numbers
// exchanged with handlers.
typedef int64_t int64;
typedef uint32_t uint32;
typedef wchar_t char16;

// Every framework object is counted. Interfaces derive from this base
// virtually, so a class that implements several of them has one count.
class CefBaseRefCounted {
public:
    // Const, so that a pointer to a const object can be counted as well; the counter behind it is
    // mutable for the same reason.
    virtual void AddRef() const = 0;
    // True when this call released the last reference (the object is gone).
    virtual bool Release() const = 0;
    // A snapshot: another thread that holds a reference may change the count right after the call.
    virtual bool HasOneRef() const = 0;
    virtual bool HasAtLeastOneRef() const = 0;

protected:
    // Protected, so code outside cannot delete an object through this base; its life ends through
    // Release.
    virtual ~CefBaseRefCounted() {}
};

// The counter behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    // Relaxed order is enough for adding, as whoever adds already has access to the object.
    // Release needs acquire and release order, so that the thread that deletes sees the writes
    // other threads made before they let go.
    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    // True when the count reached zero.
    bool Release() const { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return m_count.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return m_count.load(std::memory_order_acquire) >= 1; }

private:
    // Starts at zero, not one: a new object belongs to nobody until the first CefRefPtr takes it.
    // A Release without an earlier AddRef would go to -1 and never report zero.
    mutable std::atomic<int> m_count{0};
};

// Put in the body of the most derived class: one count, deleted at zero.
#define IMPLEMENT_REFCOUNTING(ClassName)                                                                               \
public:                                                                                                                \
    void AddRef() const override { cef_ref_count_.AddRef(); }                                                          \
    bool Release() const override                                                                                      \
    {                                                                                                                  \
        if (cef_ref_count_.Release()) {                                                                                \
            delete static_cast<const ClassName*>(this);                                                                \
            return true;                                                                                               \
        }                                                                                                              \
        return false;                                                                                                  \
    }                                                                                                                  \
    bool HasOneRef() const override { return cef_ref_count_.HasOneRef(); }                                             \
    bool HasAtLeastOneRef() const override { return cef_ref_count_.HasAtLeastOneRef(); }                               \
                                                                                                                       \
private:                                                                                                               \
    CefRefCount cef_ref_count_

// Holds one reference to a counted object.
template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    // Adds a reference of its own, so wrapping a fresh `new` object brings its count from 0 to 1.
    // A caller that already owns a reference still has to release that one.
    CefRefPtr(T* p) : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_ptr) {}
    // Takes over the other pointer's reference without touching the count and leaves the other
    // null, so its destructor releases nothing.
    CefRefPtr(CefRefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    // Compiles only where U* converts to T*, such as from an implementation to its interface. The
    // new pointer holds a reference of its own.
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get())
    {
    }
    ~CefRefPtr()
    {
        if (m_ptr)
            m_ptr->Release();
    }
    // Adds the new reference before dropping the old one. Assigning an object to the pointer that
    // solely holds it takes the count from 1 to 2 and back to 1; the other order would reach 0 and
    // delete it. The member is also changed before the Release, so a destructor that looks back at
    // this pointer sees the new value.
    CefRefPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old)
            old->Release();
        return *this;
    }
    CefRefPtr& operator=(const CefRefPtr& other) { return *this = other.m_ptr; }
    CefRefPtr& operator=(CefRefPtr&& other) noexcept
    {
        // Without this test a self-move would null its own pointer and then release the object.
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    template <class U>
    CefRefPtr& operator=(const CefRefPtr<U>& other)
    {
        return *this = other.get();
    }

    // Lends the pointer without adding a reference; it is good only as long as some counted holder
    // remains.
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    // Lets the pointer be tested in a condition and passed where a raw pointer is expected. No
    // reference goes with it.
    operator T*() const { return m_ptr; }

private:
    T* m_ptr = nullptr;
};

// A bare pointer under a framework name: it neither counts nor keeps the object alive.
template <class T>
using CefRawPtr = T*;

// UTF-16 text. Made from wide text or from UTF-8 (narrow text is UTF-8).
class CefString {
public:
    CefString() = default;
    // A null pointer becomes the empty string, as std::wstring must not be built from null.
    CefString(const wchar_t* text) : m_text(text ? text : L"") {}
    CefString(const std::wstring& text) : m_text(text) {}
    CefString(const char* utf8);
    CefString(const std::string& utf8);

    std::wstring ToWString() const { return m_text; }
    std::string ToString() const;  // UTF-8
    void FromWString(const std::wstring& text) { m_text = text; }
    void FromString(const std::string& utf8);
    bool empty() const { return m_text.empty(); }
    // Counts UTF-16 units, not characters: one outside the basic plane, such as U+1F600, counts as
    // 2.
    size_t length() const { return m_text.length(); }
    size_t size() const { return m_text.size(); }
    // Valid until the string is changed or destroyed, so it must not be kept from a temporary.
    const wchar_t* c_str() const { return m_text.c_str(); }
    void clear() { m_text.clear(); }
    operator std::wstring() const { return m_text; }

    bool operator==(const CefString& other) const { return m_text == other.m_text; }
    bool operator!=(const CefString& other) const { return m_text != other.m_text; }
    // Orders by code unit without regard to language, which is enough for use as a map key but not
    // for sorting text shown to users.
    bool operator<(const CefString& other) const { return m_text < other.m_text; }

private:
    std::wstring m_text;
};

typedef HWND CefWindowHandle;
typedef HCURSOR CefCursorHandle;
typedef MSG* CefEventHandle;

// Position and size, unlike the Windows RECT, which holds edges: the right edge here is x + width.
struct CefRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    CefRect() = default;
    CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
    void Set(int x_, int y_, int w, int h) { x = x_, y = y_, width = w, height = h; }
    // A negative size counts as empty too, so a width of -1 with a height of 10 is empty.
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    // Compares position as well as size, so two empty rectangles at different places are not
    // equal.
    bool operator==(const CefRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
typedef std::vector<CefRect> RectList;

struct CefPoint {
    int x = 0;
    int y = 0;
    CefPoint() = default;
    CefPoint(int x_, int y_) : x(x_), y(y_) {}
};

struct CefSize {
    int width = 0;
    int height = 0;
    CefSize() = default;
    CefSize(int w, int h) : width(w), height(h) {}
};

enum cef_thread_id_t {
    TID_UI,
    TID_FILE_BACKGROUND,
    TID_FILE_USER_VISIBLE,
    TID_FILE_USER_BLOCKING,
    TID_IO,
    TID_RENDERER
};
typedef cef_thread_id_t CefThreadId;

enum cef_process_id_t { PID_BROWSER, PID_RENDERER };
typedef cef_process_id_t CefProcessId;

// Severity rises with the number, and DISABLE lies above the rest. DEBUG shares the value 1 with
// VERBOSE, so a switch cannot have a case for both.
enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_FATAL = 5,
    LOGSEVERITY_DISABLE = 99
};

enum cef_window_open_disposition_t {
    WOD_UNKNOWN = 0,
    WOD_CURRENT_TAB = 1,
    WOD_SINGLETON_TAB = 2,
    WOD_NEW_FOREGROUND_TAB = 3,
    WOD_NEW_BACKGROUND_TAB = 4,
    WOD_NEW_POPUP = 5,
    WOD_NEW_WINDOW = 6,
    WOD_SAVE_TO_DISK = 7,
    WOD_OFF_THE_RECORD = 8,
    WOD_IGNORE_ACTION = 9
};

enum cef_paint_element_type_t { PET_VIEW = 0, PET_POPUP };
enum cef_focus_source_t { FOCUS_SOURCE_NAVIGATION = 0, FOCUS_SOURCE_SYSTEM };
enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC };
enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM
};

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

// One bit each, to be joined with | in the modifiers of key and mouse events: Shift with Control
// is 2 | 4 = 6. Test single bits with &, since lock keys or mouse buttons may be set alongside.
enum cef_event_flags_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_COMMAND_DOWN = 1 << 7,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
    EVENTFLAG_IS_LEFT = 1 << 10,
    EVENTFLAG_IS_RIGHT = 1 << 11
};

enum cef_mouse_button_type_t { MBT_LEFT = 0, MBT_MIDDLE, MBT_RIGHT };

enum cef_cursor_type_t { CT_POINTER = 0, CT_CROSS, CT_HAND, CT_IBEAM, CT_WAIT, CT_HELP };

// Bits that can be combined: READONLY with DONTDELETE is 1 | 4 = 5.
enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2
};

// Names the type a value holds, so that a reader can pick the matching getter, as GetPreferences
// in the test view does.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST
};
typedef cef_value_type_t CefValueType;

// Zero means no error and the failures are negative, so a test for a value above zero would miss
// them.
enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_TIMED_OUT = -7,
    ERR_FILE_TOO_BIG = -8,
    ERR_BLOCKED_BY_CLIENT = -20,
    ERR_CONNECTION_REFUSED = -102,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_CERT_AUTHORITY_INVALID = -202,
    ERR_INVALID_URL = -300,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_UNSAFE_REDIRECT = -311
};

enum cef_transition_type_t { TT_LINK = 0, TT_EXPLICIT = 1, TT_AUTO_SUBFRAME = 3, TT_RELOAD = 8 };

enum cef_text_input_mode_t { CEF_TEXT_INPUT_MODE_DEFAULT = 0 };

struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32 modifiers = 0;
    int windows_key_code = 0;
    int native_key_code = 0;
    int is_system_key = 0;
    // Holds one UTF-16 unit, so a character outside the basic plane does not fit into a single
    // event.
    char16 character = 0;
    char16 unmodified_character = 0;
    int focus_on_editable_field = 0;
};

struct CefMouseEvent {
    int x = 0;
    int y = 0;
    uint32 modifiers = 0;
};

// Each position and size comes with a Set field that tells whether it was given. A plain 0 in x
// cannot say that, as 0 is also a valid position.
struct CefPopupFeatures {
    int x = 0;
    int xSet = 0;
    int y = 0;
    int ySet = 0;
    int width = 0;
    int widthSet = 0;
    int height = 0;
    int heightSet = 0;
    int menuBarVisible = 1;
    int statusBarVisible = 1;
    int toolBarVisible = 1;
    int scrollbarsVisible = 1;
};

struct CefCursorInfo {
    CefPoint hotspot;
    float image_scale_factor = 1.0f;
    // A bare pointer that this structure neither allocates nor frees.
    void* buffer = nullptr;
    CefSize size;
};

// The main entry's arguments: the module instance.
class CefMainArgs {
public:
    CefMainArgs() = default;
    // Explicit, so a module handle does not turn into arguments unnoticed.
    explicit CefMainArgs(HINSTANCE hInstance) : instance(hInstance) {}
    HINSTANCE instance = nullptr;
};

// Start-up settings (CefInitialize). Defaults: one message loop driven by the
// caller (CefDoMessageLoopWork), no external pump.
struct CefSettings {
    int no_sandbox = 0;
    CefString browser_subprocess_path;  // empty: this program runs its own sub-processes
    int multi_threaded_message_loop = 0;
    int external_message_pump = 0;
    int windowless_rendering_enabled = 0;
    int command_line_args_disabled = 0;
    CefString cache_path;
    CefString user_agent;
    CefString locale;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    int remote_debugging_port = 0;
    // Schemes (comma-separated, lower case, no colon) whose external handler
    // may be asked for when a request handler allows it. Empty: none may.
    CefString external_protocol_allowlist;
};

struct CefBrowserSettings {
    // Frames per second for windowless painting; 30 leaves about 33 ms for a frame.
    int windowless_frame_rate = 30;
};

// Where and how a browser shows: a child window, a pop-up window, or
// windowless (painted into buffers handed to the render handler).
class CefWindowInfo {
public:
    // Turns the rectangle's edges into position and size: left 10 and right 110 give x 10 and
    // width 100. The coordinates are relative to the parent's client area, as for any WS_CHILD
    // window.
    void SetAsChild(CefWindowHandle parent, RECT rect)
    {
        parent_window = parent;
        style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
        x = rect.left;
        y = rect.top;
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        // Cleared in case the same object was set up as windowless before. The three SetAs calls
        // each write this flag, so the last one decides.
        windowless_rendering_enabled = 0;
    }
    void SetAsPopup(CefWindowHandle parent, const CefString& windowName)
    {
        parent_window = parent;
        style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
        // Leaves position and size to Windows, which accepts CW_USEDEFAULT for overlapped windows
        // such as this one.
        x = y = width = height = CW_USEDEFAULT;
        window_name = windowName;
        windowless_rendering_enabled = 0;
    }
    // Changes only the parent and the flag. Style, position and size keep their earlier values.
    void SetAsWindowless(CefWindowHandle parent)
    {
        parent_window = parent;
        windowless_rendering_enabled = 1;
    }

    DWORD ex_style = 0;
    CefString window_name;
    // Zero until SetAsChild or SetAsPopup fills it; further style bits must be added after that
    // call, because it overwrites the field.
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    CefWindowHandle parent_window = nullptr;
    HMENU menu = nullptr;
    int windowless_rendering_enabled = 0;
};
