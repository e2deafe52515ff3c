// A list of key=value pairs carried by one text, the pairs separated by a
// separator string (Roomvane's command line uses ","). The pairs are kept
// ordered by key (UTF-16 code units, case-sensitive), so a built text always
// lists them sorted, each followed by the separator. Nothing is escaped: a
// value must not contain the separator. Keys and values are kept exactly as
// they stand in the text.
#pragma once

#include <map>
#include <string>

class CUrlParamMap {
public:
    // Parses `text` when it is not null and not empty.
    CUrlParamMap(const wchar_t* text, const wchar_t* separator);

    // Replaces the whole content with the pairs of `text`. A piece without "=",
    // starting with "=" or with nothing after its first "=" is skipped; a later
    // key replaces an earlier one. An empty separator does not split.
    void Parse(const wchar_t* text, const wchar_t* separator);
    // key=value and the separator for every pair in key order.
    std::wstring ToString();
    // The key's value; "" when the key is null, empty or absent.
    std::wstring GetValue(const wchar_t* key) const;
    // Stores the value (a null value as "") and returns the previous one. A null
    // or empty key stores nothing and returns "".
    std::wstring SetValue(const wchar_t* key, const wchar_t* value);

private:
    void AddPiece(const std::wstring& piece);

    std::wstring m_separator;
    std::wstring m_text;
    std::map<std::wstring, std::wstring> m_entries;
};
