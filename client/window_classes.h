// The window and skin classes that Hubvane's layouts use beyond the kit's
// built-in ones, registered once at start-up.
#pragma once

namespace SOUI {
class SApplication;
}

namespace TAVIX {

// Registers, in this order: the masked image ("imgmask"), the GIF player and
// the GIF and APNG skins, the off-screen page ("OSRCEF"), the plug-in wrap
// window and the three plug-in tab classes; then installs the page factory
// of the plug-in tabs. The page window (CefWnd) is a host window that the
// real-window handler makes; it has no class to register. A class already
// registered under its name (the kit's GIF player and skins) is kept. True
// when every class is registered afterwards.
bool RegisterClientWindowClasses(SOUI::SApplication& app);

}  // namespace TAVIX
