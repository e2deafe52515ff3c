// Values that travel between the processes: single values, lists,
// dictionaries and the named process messages that carry a list.
#pragma once

#include <map>
#include <vector>

#include "platform/cef/cef_types.h"

class CefListValue;
class CefDictionaryValue;

// One value of the simple kinds (null, bool, int, double, string).
class CefValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefValue> Create();

    bool IsValid() const { return true; }
    CefValueType GetType() const { return m_type; }
    bool GetBool() const { return m_type == VTYPE_BOOL && m_int != 0; }
    int GetInt() const { return m_type == VTYPE_INT ? m_int : 0; }
    double GetDouble() const { return m_type == VTYPE_DOUBLE ? m_double : (m_type == VTYPE_INT ? m_int : 0.0); }
    CefString GetString() const { return m_type == VTYPE_STRING ? m_string : CefString(); }
    bool SetNull();
    bool SetBool(bool value);
    bool SetInt(int value);
    bool SetDouble(double value);
    bool SetString(const CefString& value);
    CefRefPtr<CefValue> Copy() const;

private:
    CefValue() = default;
    CefValueType m_type = VTYPE_INVALID;
    int m_int = 0;
    double m_double = 0;
    CefString m_string;
    IMPLEMENT_REFCOUNTING(CefValue);
};

// An ordered list of simple values; an index past the end reads as invalid
// and writing past the end grows the list.
class CefListValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create();

    bool IsValid() const { return true; }
    size_t GetSize() const { return m_items.size(); }
    bool SetSize(size_t size);
    bool Clear();
    bool Remove(size_t index);
    CefValueType GetType(size_t index) const;
    CefRefPtr<CefValue> GetValue(size_t index) const;
    bool GetBool(size_t index) const;
    int GetInt(size_t index) const;
    double GetDouble(size_t index) const;
    CefString GetString(size_t index) const;
    bool SetValue(size_t index, CefRefPtr<CefValue> value);
    bool SetNull(size_t index);
    bool SetBool(size_t index, bool value);
    bool SetInt(size_t index, int value);
    bool SetDouble(size_t index, double value);
    bool SetString(size_t index, const CefString& value);
    CefRefPtr<CefListValue> Copy() const;

private:
    CefListValue() = default;
    CefRefPtr<CefValue> _Slot(size_t index);
    std::vector<CefRefPtr<CefValue>> m_items;
    IMPLEMENT_REFCOUNTING(CefListValue);
};

// Named simple values.
class CefDictionaryValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefDictionaryValue> Create();

    bool IsValid() const { return true; }
    size_t GetSize() const { return m_items.size(); }
    bool HasKey(const CefString& key) const { return m_items.count(key) != 0; }
    CefValueType GetType(const CefString& key) const;
    CefString GetString(const CefString& key) const;
    int GetInt(const CefString& key) const;
    bool SetString(const CefString& key, const CefString& value);
    bool SetInt(const CefString& key, int value);
    bool Remove(const CefString& key) { return m_items.erase(key) != 0; }

private:
    CefDictionaryValue() = default;
    std::map<CefString, CefRefPtr<CefValue>> m_items;
    IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

// A named message with a list of arguments, sent between a frame's browser
// side and its renderer.
class CefProcessMessage : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    bool IsValid() const { return true; }
    bool IsReadOnly() const { return false; }
    CefString GetName() const { return m_name; }
    CefRefPtr<CefListValue> GetArgumentList() const { return m_args; }
    CefRefPtr<CefProcessMessage> Copy() const;

private:
    CefProcessMessage() = default;
    CefString m_name;
    CefRefPtr<CefListValue> m_args;
    IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
