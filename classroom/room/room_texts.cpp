/*
 * Looks up resource texts through the SOUI application object and puts one value into a resolved
 * text in a single left-to-right scan. The value goes straight to the output, so its own
 * characters are never scanned for placeholders.
 */
#include "classroom/room/room_texts.h"

#include "platform/soui/app.h"

namespace roomflow {

std::wstring ResourceText(const wchar_t* id)
{
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    if (!app)
        return id;
    return app->GetResProviderMgr().GetString(id).str();
}

std::wstring FormatOneString(const std::wstring& format, const std::wstring& value)
{
    std::wstring out;
    out.reserve(format.size() + value.size());
    bool substituted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        wchar_t c = format[i];
        if (c != L'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        wchar_t next = format[i + 1];
        if (next == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        size_t length = 0;  // of the placeholder after the '%'
        if (next == L's' || next == L'S')
            length = 1;
        else if (next == L'l' && i + 2 < format.size() && format[i + 2] == L's')
            length = 2;
        if (length == 0 || substituted) {
            out += c;
            continue;
        }
        out += value;
        substituted = true;
        // Skips the placeholder's letters; the loop's own ++i then steps past the last one. For
        // "%ls" with the '%' at 3, i becomes 5 and the scan goes on at 6.
        i += length;
    }
    return out;
}

}  // namespace roomflow
