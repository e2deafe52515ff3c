/*
 * Gives objects string attributes that can be set from XML, and keeps a registry that creates
 * objects by type and name. InitFromXml feeds each attribute to SetAttribute and then calls
 * OnInitFinished, so that hook sees the attributes already applied. The registry owns the
 * factories handed to it.
 */
#include "platform/soui/object.h"

#include "platform/glog/glog.h"

#include <cwchar>

namespace SOUI {

bool SObject::IsClass(const wchar_t* name) const { return name && wcscmp(name, GetObjectClass()) == 0; }

// The last stop for names no derived class handled. The value is kept for GetAttribute, yet E_FAIL
// tells the caller that nothing acted on it.
HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL)
{
    m_customAttrs[name] = value;
    return E_FAIL;
}

// An attribute that was not set and one set to an empty string look the same here.
SStringW SObject::GetAttribute(const wchar_t* name) const
{
    auto it = m_customAttrs.find(name);
    return it == m_customAttrs.end() ? SStringW() : it->second;
}

BOOL SObject::InitFromXml(pugi::xml_node node)
{
    if (!node)
        return FALSE;
    for (pugi::xml_attribute a : node.attributes()) {
        SetAttribute(S_CA2W(a.name()), S_CA2W(a.value()), TRUE);
    }
    OnInitFinished(node);
    return TRUE;
}

// Takes ownership of any factory that isn't null, even one it refuses: a duplicate without
// bReplace is deleted, so the caller must not touch it after false.
bool SObjectFactoryMgr::RegisterFactory(SObjectFactory* factory, bool bReplace)
{
    if (!factory)
        return false;
    auto key = std::make_pair(factory->GetType(), SStringW(factory->GetName()));
    auto it = m_factories.find(key);
    if (it != m_factories.end()) {
        if (!bReplace) {
            delete factory;
            return false;
        }
        delete it->second;
        it->second = factory;
        return true;
    }
    m_factories[key] = factory;
    return true;
}

bool SObjectFactoryMgr::HasFactory(const wchar_t* name, int type) const
{
    return m_factories.count(std::make_pair(type, SStringW(name))) != 0;
}

// Type and name form the key together, so one name can exist under several types. An unknown pair
// gives null.
SObject* SObjectFactoryMgr::CreateObject(const wchar_t* name, int type) const
{
    auto it = m_factories.find(std::make_pair(type, SStringW(name)));
    return it == m_factories.end() ? nullptr : it->second->NewObject();
}

SObjectFactoryMgr::~SObjectFactoryMgr()
{
    for (auto& kv : m_factories)
        delete kv.second;
}

}  // namespace SOUI
