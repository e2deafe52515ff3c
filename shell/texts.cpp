/*
 * Looks texts up by id through the running kit application and inserts numbers by plain
 * replacement.
 */
#include "shell/texts.h"

#include "platform/soui/app.h"

namespace TAVIX {

std::wstring Text(const wchar_t* id)
{
    if (SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr())
        return app->GetResProviderMgr().GetString(id).str();
    return id;
}

std::wstring TextWithNumber(const wchar_t* id, long number)
{
    std::wstring text = Text(id);
    const size_t at = text.find(L"%d");
    // Without a "%d" the text comes back unchanged and the number is dropped.
    if (at != std::wstring::npos)
        text.replace(at, 2, std::to_wstring(number));
    return text;
}

}  // namespace TAVIX
