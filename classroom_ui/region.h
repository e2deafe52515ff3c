// The common shape of the classroom's regions: a kit element that builds its
// children from a layout of the resource library when it is created, and
// receives the room's numbered commands through `ICommandHandler` (a virtual
// base, so a layer reaches a region's `OnCommand` whatever else it derives
// from).
//
// A region is declared as
//
//     class CTeacherRealWnd : public ALiveRegion {
//         SOUI_CLASS_NAME(CTeacherRealWnd, L"teacherRealWnd")
//     public:
//         CTeacherRealWnd() : ALiveRegion(L"LAYOUT:XML_TEACHER_REAL") {}
//         int OnCommand(unsigned id, INT_PTR param) override;
//     protected:
//         void OnRegionCreated() override;  // look the children up here
//     };
//
// and registered with the kit under its class name, so that a layout naming
// the element creates it. Children are looked up class-checked with
// `FindChildByName2<T>`; a missing child stays null and every use skips it.
#pragma once

#include <windows.h>

#include "classroom/room/room_commands.h"
#include "platform/soui/window.h"

class ALiveRegion : public SOUI::SWindow, public virtual ICommandHandler {
public:
    // Regions react to the ids of their own table; every other id is ignored.
    int OnCommand(unsigned id, INT_PTR param) override { return 0; }

protected:
    // layout: "LAYOUT:XML_X", included as the first children on WM_CREATE;
    // null for a region whose children come from the layout that uses it.
    explicit ALiveRegion(const wchar_t* layout) : m_layout(layout) {}

    // After the layout's elements exist (the element's own XML children come
    // after this).
    virtual void OnRegionCreated() {}

    int OnCreate(LPCREATESTRUCT cs);

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    SOUI_MSG_MAP_END()

private:
    const wchar_t* m_layout;
};

// The command handler of an element, or null when it is none (a class-checked
// cast through the virtual base, never a C-style one).
inline ICommandHandler* AsCommandHandler(SOUI::SWindow* wnd)
{
    return wnd ? dynamic_cast<ICommandHandler*>(wnd) : nullptr;
}
