// Strings, values, lists, process messages and command lines.
#include "platform/cef/cef_values.h"

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_fetch.h"

#include <shellapi.h>

#include <algorithm>

namespace {

// A switch name without its leading dashes (or a single slash), lower case.
std::wstring _BareSwitchName(const std::wstring& name)
{
    // Both sides of a lookup go through here, so "--Foo", "-foo", "/FOO" and "foo" all compare
    // equal. The two-dash test comes first; otherwise "--foo" would lose just one dash.
    size_t start = 0;
    if (name.compare(0, 2, L"--") == 0)
        start = 2;
    else if (!name.empty() && (name[0] == L'-' || name[0] == L'/'))
        start = 1;
    std::wstring bare = name.substr(start);
    std::transform(bare.begin(), bare.end(), bare.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    return bare;
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring _QuoteArgument(const std::wstring& arg)
{
    // An empty argument has to be quoted, or it would vanish from the line. Backslashes alone need
    // no quoting, because they are literal unless a quote follows them.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    // Backslashes are counted and held back, since how many to write depends on whether a quote
    // comes after the run.
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1: one backslash and a quote turn into three
        // backslashes and a quote, which reads back as the original pair.
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so a trailing run is doubled; a single backslash at the end would
    // otherwise escape that quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

}  // namespace

// A null pointer becomes an empty text, because constructing std::string from null is undefined.
CefString::CefString(const char* utf8) : m_text(cefimpl::Utf8ToWide(utf8 ? std::string(utf8) : std::string())) {}
CefString::CefString(const std::string& utf8) : m_text(cefimpl::Utf8ToWide(utf8)) {}
std::string CefString::ToString() const { return cefimpl::WideToUtf8(m_text); }
void CefString::FromString(const std::string& utf8) { m_text = cefimpl::Utf8ToWide(utf8); }

CefRefPtr<CefValue> CefValue::Create() { return new CefValue(); }

bool CefValue::SetNull()
{
    // Setters leave the other fields as they were; old contents stay hidden because the getters
    // check m_type first.
    m_type = VTYPE_NULL;
    return true;
}
bool CefValue::SetBool(bool value)
{
    m_type = VTYPE_BOOL;
    // Shares m_int with SetInt. The type tag keeps them apart: after SetBool(true), GetInt gives
    // 0.
    m_int = value ? 1 : 0;
    return true;
}
bool CefValue::SetInt(int value)
{
    m_type = VTYPE_INT;
    m_int = value;
    return true;
}
bool CefValue::SetDouble(double value)
{
    m_type = VTYPE_DOUBLE;
    m_double = value;
    return true;
}
bool CefValue::SetString(const CefString& value)
{
    m_type = VTYPE_STRING;
    m_string = value;
    return true;
}
CefRefPtr<CefValue> CefValue::Copy() const
{
    CefRefPtr<CefValue> copy = Create();
    copy->m_type = m_type;
    copy->m_int = m_int;
    copy->m_double = m_double;
    copy->m_string = m_string;
    return copy;
}

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

bool CefListValue::SetSize(size_t size)
{
    // Growing adds null pointers, not values, so readers must check the slot as well as the index.
    m_items.resize(size);
    return true;
}
bool CefListValue::Clear()
{
    m_items.clear();
    return true;
}
bool CefListValue::Remove(size_t index)
{
    // Later items move down by one, so remove several indices from the highest to the lowest.
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}
CefValueType CefListValue::GetType(size_t index) const
{
    // An index past the end is invalid, while an existing slot that was never filled reads as
    // null.
    if (index >= m_items.size())
        return VTYPE_INVALID;
    return m_items[index] ? m_items[index]->GetType() : VTYPE_NULL;
}
CefRefPtr<CefValue> CefListValue::GetValue(size_t index) const
{
    if (index >= m_items.size() || !m_items[index])
        return nullptr;
    // The caller gets a copy; changes to it reach the list only through SetValue.
    return m_items[index]->Copy();
}
bool CefListValue::GetBool(size_t index) const
{
    return index < m_items.size() && m_items[index] && m_items[index]->GetBool();
}
int CefListValue::GetInt(size_t index) const
{
    // A missing item, one of another type and a stored 0 all give 0; GetType tells them apart.
    return index < m_items.size() && m_items[index] ? m_items[index]->GetInt() : 0;
}
double CefListValue::GetDouble(size_t index) const
{
    return index < m_items.size() && m_items[index] ? m_items[index]->GetDouble() : 0.0;
}
CefString CefListValue::GetString(size_t index) const
{
    return index < m_items.size() && m_items[index] ? m_items[index]->GetString() : CefString();
}
CefRefPtr<CefValue> CefListValue::_Slot(size_t index)
{
    // Writing index 3 of an empty list makes its size 4, with slots 0 to 2 left as null pointers.
    if (index >= m_items.size())
        m_items.resize(index + 1);
    m_items[index] = CefValue::Create();
    return m_items[index];
}
bool CefListValue::SetValue(size_t index, CefRefPtr<CefValue> value)
{
    if (!value)
        return SetNull(index);
    // Called for its growth; the fresh value it stores is replaced by a copy, so the list never
    // shares the caller's object.
    _Slot(index);
    m_items[index] = value->Copy();
    return true;
}
bool CefListValue::SetNull(size_t index) { return _Slot(index)->SetNull(); }
bool CefListValue::SetBool(size_t index, bool value) { return _Slot(index)->SetBool(value); }
bool CefListValue::SetInt(size_t index, int value) { return _Slot(index)->SetInt(value); }
bool CefListValue::SetDouble(size_t index, double value) { return _Slot(index)->SetDouble(value); }
bool CefListValue::SetString(size_t index, const CefString& value) { return _Slot(index)->SetString(value); }
CefRefPtr<CefListValue> CefListValue::Copy() const
{
    CefRefPtr<CefListValue> copy = Create();
    // Copies each value, not just the pointers, and keeps unfilled slots unfilled.
    for (const CefRefPtr<CefValue>& item : m_items)
        copy->m_items.push_back(item ? item->Copy() : nullptr);
    return copy;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue(); }

CefValueType CefDictionaryValue::GetType(const CefString& key) const
{
    auto it = m_items.find(key);
    // The value is used without a null check, which holds because SetString and SetInt, the
    // writers of m_items, store real objects.
    return it == m_items.end() ? VTYPE_INVALID : it->second->GetType();
}
CefString CefDictionaryValue::GetString(const CefString& key) const
{
    auto it = m_items.find(key);
    return it == m_items.end() ? CefString() : it->second->GetString();
}
int CefDictionaryValue::GetInt(const CefString& key) const
{
    auto it = m_items.find(key);
    return it == m_items.end() ? 0 : it->second->GetInt();
}
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value)
{
    CefRefPtr<CefValue> item = CefValue::Create();
    item->SetString(value);
    // Replaces the whole value under an existing key, so its type may change from int to string.
    m_items[key] = item;
    return true;
}
bool CefDictionaryValue::SetInt(const CefString& key, int value)
{
    CefRefPtr<CefValue> item = CefValue::Create();
    item->SetInt(value);
    m_items[key] = item;
    return true;
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name)
{
    CefRefPtr<CefProcessMessage> message = new CefProcessMessage();
    message->m_name = name;
    // Copy calls m_args without a null check and relies on this list being set here.
    message->m_args = CefListValue::Create();
    return message;
}
CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const
{
    CefRefPtr<CefProcessMessage> copy = Create(m_name);
    // The empty list from Create gives way to a deep copy, so later edits to either message's
    // arguments leave the other alone.
    copy->m_args = m_args->Copy();
    return copy;
}

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    CefRefPtr<CefCommandLine> line = CreateCommandLine();
    line->InitFromString(GetCommandLineW());
    return line;
}

CefRefPtr<CefCommandLine> CefCommandLine::Copy() const
{
    CefRefPtr<CefCommandLine> copy = CreateCommandLine();
    copy->m_program = m_program;
    copy->m_switches = m_switches;
    copy->m_arguments = m_arguments;
    return copy;
}

void CefCommandLine::Reset()
{
    m_program.clear();
    m_switches.clear();
    m_arguments.clear();
}

void CefCommandLine::InitFromString(const CefString& commandLine)
{
    // Clearing first means that a failed parse leaves an empty command line, not the previous one.
    Reset();
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!argv)
        return;
    bool switchesEnded = false;
    for (int i = 0; i < count; ++i) {
        const std::wstring arg = argv[i];
        // The first token is the program even if it looks like a switch.
        if (i == 0) {
            m_program = arg;
            continue;
        }
        // A lone "--" is dropped, and everything after it is a plain argument, even "--x".
        if (arg == L"--") {
            switchesEnded = true;
            continue;
        }
        if (!switchesEnded && arg.size() > 2 && arg.compare(0, 2, L"--") == 0) {
            // Splits at the first equals sign: "--a=b=c" gives name "a" and value "b=c". "--a="
            // keeps hasValue true with an empty value.
            const size_t eq = arg.find(L'=');
            if (eq == std::wstring::npos)
                m_switches.push_back({arg.substr(2), L"", false});
            else
                m_switches.push_back({arg.substr(2, eq - 2), arg.substr(eq + 1), true});
            continue;
        }
        m_arguments.push_back(arg);
    }
    // The array and its strings are one block, freed by one call; the texts were copied in the
    // loop.
    LocalFree(argv);
}

CefString CefCommandLine::GetCommandLineString() const
{
    std::wstring text = _QuoteArgument(m_program);
    for (const Switch& entry : m_switches) {
        // Parsed names have no dashes, but AppendSwitch stores names as given, so a name that
        // already starts with a dash is not prefixed again.
        const std::wstring name = entry.name.compare(0, 1, L"-") == 0 ? entry.name : L"--" + entry.name;
        text += L" " + (entry.hasValue ? _QuoteArgument(name + L"=" + entry.value) : _QuoteArgument(name));
    }
    for (const CefString& arg : m_arguments)
        text += L" " + _QuoteArgument(arg.ToWString());
    return text;
}

bool CefCommandLine::HasSwitch(const CefString& name) const
{
    const std::wstring wanted = _BareSwitchName(name.ToWString());
    for (const Switch& entry : m_switches)
        if (_BareSwitchName(entry.name) == wanted)
            return true;
    return false;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const
{
    const std::wstring wanted = _BareSwitchName(name.ToWString());
    // The last match wins: "--x=1 --x=2" gives "2", and a later bare "--x" gives an empty text.
    // Use HasSwitch to tell that from an absent switch.
    std::wstring value;
    for (const Switch& entry : m_switches)
        if (_BareSwitchName(entry.name) == wanted)
            value = entry.value;
    return value;
}

// Earlier entries of the same name stay in the list; GetSwitchValue then reads the newest.
void CefCommandLine::AppendSwitch(const CefString& name) { m_switches.push_back({name.ToWString(), L"", false}); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value)
{
    m_switches.push_back({name.ToWString(), value.ToWString(), true});
}
