// Resources: providers over PE modules and the ordered manager that resolves
// layouts, images, value tables and "@string/" texts.
#pragma once

#include "platform/soui/core.h"

#include <pugixml.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SOUI {

struct IResProvider : IObjRef {
    virtual bool HasResource(LPCWSTR type, LPCWSTR name) = 0;
    // The resource's bytes; false when it is missing.
    virtual bool GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out) = 0;
};

// Resources of a module (DLL or EXE) found with FindResource by type and name.
class SResProviderPE : public TObjRefImpl<IResProvider> {
public:
    BOOL Init(HINSTANCE hModule);
    HINSTANCE GetModule() const { return m_module; }
    bool HasResource(LPCWSTR type, LPCWSTR name) override;
    bool GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out) override;

private:
    HINSTANCE m_module = nullptr;
};

// Resources held in memory (built by code, and the kit's own defaults).
class SResProviderMem : public TObjRefImpl<IResProvider> {
public:
    void Add(LPCWSTR type, LPCWSTR name, std::string bytes);
    bool HasResource(LPCWSTR type, LPCWSTR name) override;
    bool GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out) override;

private:
    std::map<SStringW, std::string> m_items;  // "TYPE:NAME" upper-cased
};

// "LAYOUT:XML_X" -> type "LAYOUT", name "XML_X"; false without a colon.
bool SplitResName(const wchar_t* full, SStringW& type, SStringW& name);

class SResProviderMgr {
public:
    // Adds a provider in front (searched first). With a uidef name such as
    // "uidef:xml_init", that resource is read as the global UI definition:
    // its string, color and skin tables are loaded.
    void AddResProvider(IResProvider* provider, LPCWSTR pszUidef = nullptr);
    void RemoveResProvider(IResProvider* provider);
    bool HasResource(LPCWSTR type, LPCWSTR name);
    bool GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out);
    // Loads and parses an XML resource; logs and returns false when the
    // resource is missing or malformed.
    bool LoadXmlDocument(pugi::xml_document& doc, LPCWSTR name, LPCWSTR type);
    bool LoadXmlDocument(pugi::xml_document& doc, LPCWSTR fullName);

    // "@string/id" -> the text of the id; any other text is returned as given.
    // An unknown id is logged and returned unresolved.
    SStringW GetString(const SStringW& strOrId);
    // "@color/id" or a colour text -> colour; false when neither.
    bool GetColor(const SStringW& strOrId, COLORREF& color);
    void SetString(const SStringW& id, const SStringW& text) { m_strings[id] = text; }
    // Loads a values table ("<string><name value=.../>..." or
    // "<color>...</color>"); also used for inline tables of the uidef.
    void LoadStringTable(pugi::xml_node node);
    void LoadColorTable(pugi::xml_node node);
    // Named styles of the UI definition, applied by an element's "class"
    // attribute: <style><class name="x" font="size:14" colorText="#FFF"/></style>.
    // A later entry of the same name replaces an earlier one.
    using StyleAttrs = std::vector<std::pair<SStringW, SStringW>>;
    void LoadStyleTable(pugi::xml_node node);
    // The attributes of the named style (without its name), null when unknown.
    const StyleAttrs* GetStyle(const SStringW& name) const;

private:
    void LoadUidef(const SStringW& uidefName);
    std::vector<SAutoRefPtr<IResProvider>> m_providers;
    std::map<SStringW, SStringW> m_strings;
    std::map<SStringW, COLORREF> m_colors;
    std::map<SStringW, StyleAttrs> m_styles;
};

}  // namespace SOUI
