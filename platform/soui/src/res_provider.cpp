/*
 * Finds resources by type and name, and turns the XML ones into the string, colour and style
 * tables that the rest of the library reads. A provider answers with raw bytes, either from a
 * module's resources or from a map in memory. The manager asks its providers from front to back,
 * takes the first hit and parses it where XML is wanted. LoadUidef fills the tables from one UI
 * definition and passes skins on to the application's pool, so it has to run before a layout
 * refers to those names.
 */
#include "platform/soui/res_provider.h"

#include "platform/soui/app.h"
#include "platform/glog/glog.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace SOUI {

namespace {
// Storing and looking up both pass through here, which is what makes names match whatever their
// case. A key built without it would not be found.
SStringW Upper(const SStringW& s)
{
    std::wstring out = s.str();
    for (auto& c : out)
        c = wchar_t(std::towupper(c));
    return SStringW(std::move(out));
}
}  // namespace

bool SplitResName(const wchar_t* full, SStringW& type, SStringW& name)
{
    if (!full)
        return false;
    SStringW s(full);
    int colon = s.Find(L':');
    // Both halves must be non-empty: "values:string" splits into "values" and "string", while ":x"
    // and "x:" are refused. The outputs are untouched on failure.
    if (colon <= 0 || colon + 1 >= s.GetLength())
        return false;
    type = s.Left(colon);
    name = s.Mid(colon + 1);
    return true;
}

BOOL SResProviderPE::Init(HINSTANCE hModule)
{
    // A null handle is stored too; the lookups below test for it and report that nothing is found.
    m_module = hModule;
    return hModule != nullptr;
}

bool SResProviderPE::HasResource(LPCWSTR type, LPCWSTR name)
{
    if (!m_module || !type || !name)
        return false;
    return FindResourceW(m_module, Upper(name), Upper(type)) != nullptr;
}

bool SResProviderPE::GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out)
{
    out.clear();
    if (!m_module || !type || !name)
        return false;
    // FindResourceW takes the name before the type, the reverse of this interface's parameter
    // order.
    HRSRC res = FindResourceW(m_module, Upper(name), Upper(type));
    if (!res)
        return false;
    HGLOBAL h = LoadResource(m_module, res);
    DWORD size = SizeofResource(m_module, res);
    const void* data = h ? LockResource(h) : nullptr;
    if (!data)
        return false;
    // The bytes are copied, so the caller's buffer does not depend on the module staying loaded.
    // The size must come from SizeofResource, as the data carries no terminator to rely on.
    out.assign(static_cast<const char*>(data), size);
    return true;
}

void SResProviderMem::Add(LPCWSTR type, LPCWSTR name, std::string bytes)
{
    // The key is "TYPE:NAME" in upper case, and the lookups must build it the same way. Adding an
    // existing key replaces its bytes.
    m_items[Upper(SStringW(type) + L":" + name)] = std::move(bytes);
}

bool SResProviderMem::HasResource(LPCWSTR type, LPCWSTR name)
{
    return type && name && m_items.count(Upper(SStringW(type) + L":" + name)) != 0;
}

bool SResProviderMem::GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out)
{
    out.clear();
    if (!type || !name)
        return false;
    auto it = m_items.find(Upper(SStringW(type) + L":" + name));
    if (it == m_items.end())
        return false;
    out = it->second;
    return true;
}

void SResProviderMgr::AddResProvider(IResProvider* provider, LPCWSTR pszUidef)
{
    if (!provider)
        return;
    // The newest provider goes to the front, so its resources override those of the same type and
    // name in providers added earlier.
    m_providers.insert(m_providers.begin(), SAutoRefPtr<IResProvider>(provider));
    // Must follow the insertion: the definition is read through this manager, and it may sit in
    // the provider just added.
    if (pszUidef && *pszUidef)
        LoadUidef(pszUidef);
}

void SResProviderMgr::RemoveResProvider(IResProvider* provider)
{
    // Drops each entry for this provider, but strings, colours and styles already loaded from it
    // stay in the tables.
    m_providers.erase(std::remove_if(m_providers.begin(), m_providers.end(),
                                     [provider](const SAutoRefPtr<IResProvider>& p) { return p == provider; }),
                      m_providers.end());
}

bool SResProviderMgr::HasResource(LPCWSTR type, LPCWSTR name)
{
    for (auto& p : m_providers)
        if (p->HasResource(type, name))
            return true;
    return false;
}

bool SResProviderMgr::GetRawBuffer(LPCWSTR type, LPCWSTR name, std::string& out)
{
    // The first provider that has the resource ends the search, so the order of the list decides
    // which one wins.
    for (auto& p : m_providers)
        if (p->GetRawBuffer(type, name, out))
            return true;
    return false;
}

bool SResProviderMgr::LoadXmlDocument(pugi::xml_document& doc, LPCWSTR name, LPCWSTR type)
{
    std::string bytes;
    if (!GetRawBuffer(type, name, bytes)) {
        GLog::InfoLogFmt("SResProviderMgr::LoadXmlDocument: resource missing, type=%s name=%s", S_CW2A(type).c_str(),
                         S_CW2A(name).c_str());
        return false;
    }
    // The bytes are read as UTF-8 whatever the XML declaration says. load_buffer works on its own
    // copy, so the document outlives the local string.
    pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        GLog::InfoLogFmt("SResProviderMgr::LoadXmlDocument: bad XML, type=%s name=%s error=%s offset=%d",
                         S_CW2A(type).c_str(), S_CW2A(name).c_str(), r.description(), int(r.offset));
        // pugixml keeps the part of the tree it read before the error; the reset gives the caller
        // an empty document instead.
        doc.reset();
        return false;
    }
    return true;
}

bool SResProviderMgr::LoadXmlDocument(pugi::xml_document& doc, LPCWSTR fullName)
{
    SStringW type, name;
    if (!SplitResName(fullName, type, name)) {
        GLog::InfoLogFmt("SResProviderMgr::LoadXmlDocument: not a resource name, name=%s", S_CW2A(fullName).c_str());
        return false;
    }
    // The order turns round here: the full name reads type:name, but this overload takes the name
    // first.
    return LoadXmlDocument(doc, name, type);
}

SStringW SResProviderMgr::GetString(const SStringW& strOrId)
{
    if (!strOrId.StartsWith(L"@string/"))
        return strOrId;
    // 8 is the length of "@string/", so "@string/ok" looks up "ok".
    SStringW id = strOrId.Mid(8);
    auto it = m_strings.find(id);
    if (it != m_strings.end())
        return it->second;
    GLog::InfoLogFmt("SResProviderMgr::GetString: unknown string id=%s", S_CW2A(id).c_str());
    // An unknown id gives back the whole reference, so the missing entry shows up as text on
    // screen.
    return strOrId;
}

bool SResProviderMgr::GetColor(const SStringW& strOrId, COLORREF& color)
{
    if (strOrId.StartsWith(L"@color/")) {
        // 7 is the length of "@color/". An unknown name returns false and leaves the caller's
        // colour as it was.
        auto it = m_colors.find(strOrId.Mid(7));
        if (it == m_colors.end())
            return false;
        color = it->second;
        return true;
    }
    return ParseColor(strOrId, color);
}

void SResProviderMgr::LoadStringTable(pugi::xml_node node)
{
    // <string><id value="text"/>...</string>
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        // The element name is the id. A missing "value" reads as an empty string, and an id loaded
        // again replaces the earlier text.
        m_strings[S_CA2W(n.name())] = S_CA2W(n.attribute("value").value());
    }
}

void SResProviderMgr::LoadColorTable(pugi::xml_node node)
{
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        COLORREF c;
        // A value that does not parse is logged and skipped, so an earlier colour of that name
        // survives.
        if (ParseColor(S_CA2W(n.attribute("value").value()), c))
            m_colors[S_CA2W(n.name())] = c;
        else
            GLog::InfoLogFmt("SResProviderMgr::LoadColorTable: bad colour, name=%s", n.name());
    }
}

void SResProviderMgr::LoadStyleTable(pugi::xml_node node)
{
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        SStringW name = S_CA2W(n.attribute("name").value());
        if (name.IsEmpty()) {
            GLog::InfoLogFmt("SResProviderMgr::LoadStyleTable: style without a name, element=%s", n.name());
            continue;
        }
        // A list rather than a map: it keeps the document's order, in which ApplyStyle later sets
        // the attributes.
        StyleAttrs attrs;
        for (pugi::xml_attribute a : n.attributes()) {
            // a style never names another one: "class" inside it would recurse
            if (strcmp(a.name(), "name") != 0 && strcmp(a.name(), "class") != 0)
                attrs.emplace_back(S_CA2W(a.name()), S_CA2W(a.value()));
        }
        // A style of the same name is replaced as a whole; the two are not merged.
        m_styles[name] = std::move(attrs);
    }
}

const SResProviderMgr::StyleAttrs* SResProviderMgr::GetStyle(const SStringW& name) const
{
    // The result points into the table and still belongs to it; null means that no such style
    // exists.
    auto it = m_styles.find(name);
    return it == m_styles.end() ? nullptr : &it->second;
}

// The UI definition names its tables: <uidef><string src="values:string"/>
// <color src="values:color"/><skin src="values:skin"/><style src="values:named_styles"/>
// </uidef>; a table may also be written inline.
void SResProviderMgr::LoadUidef(const SStringW& uidefName)
{
    pugi::xml_document doc;
    if (!LoadXmlDocument(doc, uidefName))
        return;
    // parse_default leaves out the XML declaration and comments, so the first child is the root
    // element.
    pugi::xml_node root = doc.first_child();
    for (pugi::xml_node part : root.children()) {
        if (part.type() != pugi::node_element)
            continue;
        // Declared outside the branch below because tableNode is just a handle into this document
        // and must not outlive it.
        pugi::xml_document table;
        pugi::xml_node tableNode = part;
        const char* src = part.attribute("src").value();
        if (*src) {
            // A table that fails to load costs that one part; the remaining parts are still read.
            if (!LoadXmlDocument(table, S_CA2W(src)))
                continue;
            tableNode = table.first_child();
        }
        std::string kind = part.name();
        if (kind == "string")
            LoadStringTable(tableNode);
        else if (kind == "color")
            LoadColorTable(tableNode);
        else if (kind == "style")
            LoadStyleTable(tableNode);
        else if (kind == "skin" && SApplication::getSingletonPtr())
            SApplication::getSingleton().GetSkinPool().LoadSkins(tableNode);
    }
}

}  // namespace SOUI
