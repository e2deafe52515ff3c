// The texts of the resource library, as the programs' windows show them.
#pragma once

#include <string>

namespace TAVIX {

// The resource text of `id`; `id` itself while no kit application runs.
std::wstring Text(const wchar_t* id);
// The resource text with its first "%d" replaced by `number`; the text is
// never used as a format.
std::wstring TextWithNumber(const wchar_t* id, long number);

}  // namespace TAVIX
