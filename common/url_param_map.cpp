/*
 * Splits a text into key=value pairs held in a sorted map and builds the text again from that map.
 * Parse feeds the pieces to AddPiece, which drops malformed ones; SetValue changes only the map,
 * so m_text follows at the next ToString.
 */
#include "common/url_param_map.h"

CUrlParamMap::CUrlParamMap(const wchar_t* text, const wchar_t* separator)
    : m_separator(separator ? separator : L""), m_text(text ? text : L"")
{
    if (text && *text)
        Parse(text, separator);
}

void CUrlParamMap::Parse(const wchar_t* text, const wchar_t* separator)
{
    m_entries.clear();
    m_separator = separator ? separator : L"";
    m_text = text ? text : L"";
    // The added separator closes the last piece: "a=1,b=2" becomes "a=1,b=2,", giving pieces at 0
    // and 4 and ending the loop at 8.
    m_text += m_separator;
    if (m_separator.empty()) {
        AddPiece(m_text);
        return;
    }
    size_t position = 0;
    while (position < m_text.size()) {
        const size_t found = m_text.find(m_separator, position);
        const size_t end = (found == std::wstring::npos) ? m_text.size() : found;
        AddPiece(m_text.substr(position, end - position));
        position = (found == std::wstring::npos) ? m_text.size() : found + m_separator.size();
    }
}

void CUrlParamMap::AddPiece(const std::wstring& piece)
{
    const size_t equals = piece.find(L'=');
    // Only the first "=" splits, so "a=b=c" stores "b=c" under "a".
    if (equals == std::wstring::npos || equals == 0 || equals + 1 == piece.size())
        return;
    m_entries[piece.substr(0, equals)] = piece.substr(equals + 1);
}

std::wstring CUrlParamMap::ToString()
{
    m_text.clear();
    for (const auto& entry : m_entries)
        m_text += entry.first + L"=" + entry.second + m_separator;
    return m_text;
}

std::wstring CUrlParamMap::GetValue(const wchar_t* key) const
{
    if (!key || !*key)
        return std::wstring();
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? std::wstring() : found->second;
}

std::wstring CUrlParamMap::SetValue(const wchar_t* key, const wchar_t* value)
{
    if (!key || !*key)
        return std::wstring();
    std::wstring& stored = m_entries[key];
    // Copied before the assignment, because stored refers into the map; a new key yields "".
    std::wstring previous = stored;
    stored = value ? value : L"";
    return previous;
}
