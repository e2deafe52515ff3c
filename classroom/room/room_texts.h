// The classroom's texts: resource texts by id, and the safe formatter that
// puts a name into a resolved text. The room commands and the classroom
// window use them.
#pragma once

#include <string>

namespace roomflow {

// The text of a resource id ("@string/..."), resolved by the application's
// resource provider; the id itself without an application.
std::wstring ResourceText(const wchar_t* id);

// `format` is a resolved resource text with one string placeholder ("%s",
// also written "%ls" or "%S"); "%%" stands for "%". The first placeholder
// receives `value` as it is: `value` is never read as a format, so a name
// holding "%s" or "%n" shows literally. Further placeholders and any other
// "%" sequence are copied unchanged.
std::wstring FormatOneString(const std::wstring& format, const std::wstring& value);

}  // namespace roomflow
