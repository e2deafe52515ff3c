// Core types of the window kit: reference counting, strings, geometry, locks.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <utility>

namespace SOUI {

// Reference-counted object. OnFinalRelease runs when the count reaches zero.
struct IObjRef {
    // Virtual because the final release deletes through a base type.
    virtual ~IObjRef() = default;
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual void OnFinalRelease() = 0;
};

// Implements IObjRef for T (which derives from IObjRef or one of its
// interfaces); the final release deletes the object.
template <class T>
class TObjRefImpl : public T {
public:
    long AddRef() override { return InterlockedIncrement(&m_cRef); }
    long Release() override
    {
        // The count is kept in a local because the object may be deleted before the return.
        long n = InterlockedDecrement(&m_cRef);
        if (n == 0)
            OnFinalRelease();
        return n;
    }
    void OnFinalRelease() override { delete this; }
    long GetRefCount() const { return m_cRef; }

protected:
    // Starts at 1: whoever creates the object already owns one reference and has to release it or
    // hand it to Attach.
    volatile LONG m_cRef = 1;
};

// Owning pointer to a reference-counted object: copies AddRef, resets Release.
template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() = default;
    // Adds a reference of its own. Wrapping a fresh object this way makes the count 2, so the
    // creator's reference still needs its own Release.
    SAutoRefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    SAutoRefPtr(const SAutoRefPtr& o) : SAutoRefPtr(o.m_p) {}
    // Moves the reference across without touching the count; the source ends up null.
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~SAutoRefPtr()
    {
        if (m_p)
            m_p->Release();
    }
    SAutoRefPtr& operator=(T* p)
    {
        // AddRef comes before Release so that assigning the pointer already held is harmless: a
        // count of 1 goes to 2 and back to 1, where the reverse order would delete the object.
        if (p)
            p->AddRef();
        T* old = m_p;
        m_p = p;
        // Released last, when m_p already holds the new value, so a destructor that reaches back
        // to this pointer doesn't find the dying object.
        if (old)
            old->Release();
        return *this;
    }
    SAutoRefPtr& operator=(const SAutoRefPtr& o) { return *this = o.m_p; }
    SAutoRefPtr& operator=(SAutoRefPtr&& o) noexcept
    {
        // std::addressof is needed because operator& is overloaded below and would yield the
        // address of m_p.
        if (this != std::addressof(o)) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    // A reference still held would be overwritten by the callee without being released.
    T** operator&() { return &m_p; }  // for out parameters; the pointer must be empty
    // Takes over a reference the caller already owns.
    void Attach(T* p)
    {
        if (m_p)
            m_p->Release();
        // No AddRef: a fresh object with count 1 stays at 1, now owned by this pointer.
        m_p = p;
    }
    // Gives up the reference without releasing it; the caller must do so.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

template <class T>
using CAutoRefPtr = SAutoRefPtr<T>;

// Wide string with the kit's helpers.
class SStringW {
public:
    SStringW() = default;
    SStringW(const wchar_t* s) : m_s(s ? s : L"") {}
    // A negative len gives an empty string, not the text up to the terminator. Otherwise exactly
    // len characters are read, so s must hold that many.
    SStringW(const wchar_t* s, int len) : m_s(s ? std::wstring(s, len < 0 ? 0 : size_t(len)) : std::wstring()) {}
    SStringW(const std::wstring& s) : m_s(s) {}
    SStringW(std::wstring&& s) : m_s(std::move(s)) {}

    // The pointer is valid only until the string is changed or destroyed, so don't keep one taken
    // from a temporary.
    operator const wchar_t*() const { return m_s.c_str(); }
    const wchar_t* c_str() const { return m_s.c_str(); }
    const std::wstring& str() const { return m_s; }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // printf-style formatting (%s takes a wide string); returns the new length.
    int Format(const wchar_t* fmt, ...);
    int FormatV(const wchar_t* fmt, va_list args);
    void AppendFormat(const wchar_t* fmt, ...);
    int Compare(const wchar_t* s) const { return m_s.compare(s ? s : L""); }
    int CompareNoCase(const wchar_t* s) const;
    int Find(const wchar_t* s, int start = 0) const;
    int Find(wchar_t c, int start = 0) const;
    SStringW Left(int n) const;
    SStringW Mid(int start, int n = -1) const;
    SStringW Right(int n) const;
    SStringW& Trim();
    SStringW& MakeLower();
    int Replace(const wchar_t* from, const wchar_t* to);
    bool StartsWith(const wchar_t* prefix) const;

    SStringW& operator+=(const SStringW& o)
    {
        m_s += o.m_s;
        return *this;
    }
    SStringW& operator+=(const wchar_t* o)
    {
        m_s += (o ? o : L"");
        return *this;
    }
    SStringW& operator+=(wchar_t c)
    {
        m_s += c;
        return *this;
    }
    friend SStringW operator+(const SStringW& a, const SStringW& b) { return SStringW(a.m_s + b.m_s); }
    friend SStringW operator+(const SStringW& a, const wchar_t* b) { return SStringW(a.m_s + (b ? b : L"")); }
    friend SStringW operator+(const wchar_t* a, const SStringW& b) { return SStringW((a ? a : L"") + b.m_s); }
    friend bool operator==(const SStringW& a, const SStringW& b) { return a.m_s == b.m_s; }
    // The mixed overloads are needed: with the implicit conversion to a pointer, comparing with a
    // literal would otherwise be ambiguous. Null compares equal to an empty string.
    friend bool operator==(const SStringW& a, const wchar_t* b) { return a.m_s == (b ? b : L""); }
    friend bool operator==(const wchar_t* a, const SStringW& b) { return b == a; }
    friend bool operator!=(const SStringW& a, const SStringW& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const wchar_t* a, const SStringW& b) { return !(b == a); }
    friend bool operator!=(const SStringW& a, const wchar_t* b) { return !(a == b); }
    // Orders by content, case-sensitively. Without it, a < b would still compile through the
    // pointer conversion and compare addresses, which would break maps keyed by SStringW.
    friend bool operator<(const SStringW& a, const SStringW& b) { return a.m_s < b.m_s; }

private:
    std::wstring m_s;
};

using SStringT = SStringW;

// UTF-8 <-> UTF-16 for the kit's own use (layouts are UTF-8).
SStringW S_CA2W(const char* utf8, int len = -1);
std::string S_CW2A(const wchar_t* wide);

// CPoint, CSize and CRect add no data to their Win32 bases, so their addresses can be passed where
// the API expects the plain structs.
struct CPoint : POINT {
    CPoint() { x = y = 0; }
    CPoint(int ax, int ay)
    {
        x = ax;
        y = ay;
    }
    CPoint(POINT p)
    {
        x = p.x;
        y = p.y;
    }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

struct CSize : SIZE {
    CSize() { cx = cy = 0; }
    CSize(int w, int h)
    {
        cx = w;
        cy = h;
    }
    CSize(SIZE s)
    {
        cx = s.cx;
        cy = s.cy;
    }
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const CSize& o) const { return !(*this == o); }
};

// Right and bottom lie outside the rectangle: with left 10 and right 30 the width is 20, and x =
// 30 fails PtInRect.
struct CRect : RECT {
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r)
    {
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
    }
    // Dereferences r, which must not be null.
    CRect(const RECT* r) : CRect(*r) {}
    CRect(POINT pt, SIZE sz)
    {
        left = pt.x;
        top = pt.y;
        right = pt.x + sz.cx;
        bottom = pt.y + sz.cy;
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // An inverted rectangle counts as empty as well. {5,5,5,5} is empty but not null, since
    // IsRectNull wants four zeros.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Keeps the size: moving {10,10,30,20} to 0,0 shifts it by -10,-10 and gives {0,0,20,10}.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Takes one amount per side and doesn't clamp. {0,0,10,10} deflated by 6 all round becomes
    // {6,6,4,4}, with width -2, which IsRectEmpty reports as empty.
    void DeflateRect(int l, int t, int r, int b)
    {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    void DeflateRect(int dx, int dy) { DeflateRect(dx, dy, dx, dy); }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy, -dx, -dy); }
    // Stores the overlap in this object. Without any overlap the result is false and the rectangle
    // is set to zeros.
    bool IntersectRect(const RECT& a, const RECT& b) { return ::IntersectRect(this, &a, &b) != FALSE; }
    // An empty input is ignored, so the result is then the other rectangle; false means both were
    // empty.
    bool UnionRect(const RECT& a, const RECT& b) { return ::UnionRect(this, &a, &b) != FALSE; }
    // Swaps inverted edges: {30,5,10,20} becomes {10,5,30,20}.
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    bool operator==(const CRect& o) const { return ::EqualRect(this, &o) != FALSE; }
    bool operator!=(const CRect& o) const { return !(*this == o); }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// The owning thread may enter again without blocking, but needs one Leave for each Enter. Copying
// is deleted because a CRITICAL_SECTION must not be copied or moved.
class SCriticalSection {
public:
    SCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~SCriticalSection() { DeleteCriticalSection(&m_cs); }
    SCriticalSection(const SCriticalSection&) = delete;
    SCriticalSection& operator=(const SCriticalSection&) = delete;
    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// Holds the section for its own lifetime, so early returns and exceptions release it too. It must
// be a named local, as a temporary would unlock at the end of the statement, and the section must
// outlive it.
class SAutoLock {
public:
    explicit SAutoLock(SCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~SAutoLock() { m_cs.Leave(); }
    SAutoLock(const SAutoLock&) = delete;
    SAutoLock& operator=(const SAutoLock&) = delete;

private:
    SCriticalSection& m_cs;
};

}  // namespace SOUI
