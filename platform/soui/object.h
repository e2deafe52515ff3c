// Kit objects (elements and skins), their kit class names, and the factory
// that creates them from layout element names.
#pragma once

#include "platform/soui/core.h"

#include <pugixml.hpp>

#include <functional>
#include <map>

namespace SOUI {

enum SObjectType { Undef = 0, Window = 1, Skin = 2 };

class SObject : public TObjRefImpl<IObjRef> {
public:
    static const wchar_t* GetClassName() { return L"object"; }
    static int GetClassType() { return Undef; }
    virtual const wchar_t* GetObjectClass() const { return GetClassName(); }
    virtual int GetObjectType() const { return Undef; }
    // True when the object's own kit class name is the given one.
    bool IsClass(const wchar_t* name) const;

    // S_OK when the attribute was understood, E_FAIL otherwise (the value is
    // still kept, so GetAttribute finds custom attributes). bLoading is true
    // while the object is built from XML.
    virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE);
    SStringW GetAttribute(const wchar_t* name) const;
    // Applies every attribute of the node, then calls OnInitFinished.
    virtual BOOL InitFromXml(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node node) {}

protected:
    std::map<SStringW, SStringW> m_customAttrs;
};

// Declares the kit class name in a class body.
#define SOUI_CLASS_NAME(theClass, classname)                                                                           \
public:                                                                                                                \
    static const wchar_t* GetClassName() { return classname; }                                                         \
    const wchar_t* GetObjectClass() const override { return classname; }

// Creates one class of objects.
class SObjectFactory {
public:
    virtual ~SObjectFactory() = default;
    virtual SObject* NewObject() const = 0;
    virtual const wchar_t* GetName() const = 0;
    virtual int GetType() const = 0;
};

template <class T>
class TplSObjectFactory : public SObjectFactory {
public:
    SObject* NewObject() const override { return new T; }
    const wchar_t* GetName() const override { return T::GetClassName(); }
    int GetType() const override { return T::GetClassType(); }
};

class SObjectFactoryMgr {
public:
    // Takes ownership of the factory. An existing registration of the same
    // kind and name is kept unless bReplace; then the new factory is deleted
    // and false returned.
    bool RegisterFactory(SObjectFactory* factory, bool bReplace = false);
    template <class T>
    bool RegisterWindowClass()
    {
        if (T::GetClassType() != Window)
            return false;
        return RegisterFactory(new TplSObjectFactory<T>);
    }
    template <class T>
    bool RegisterSkinClass()
    {
        if (T::GetClassType() != Skin)
            return false;
        return RegisterFactory(new TplSObjectFactory<T>);
    }
    bool HasFactory(const wchar_t* name, int type) const;
    // A new object of the registered class, or null for an unknown name.
    SObject* CreateObject(const wchar_t* name, int type) const;
    ~SObjectFactoryMgr();

private:
    std::map<std::pair<int, SStringW>, SObjectFactory*> m_factories;
};

}  // namespace SOUI
