// Skins by name and the kit's scale steps.
#pragma once

namespace SOUI {

class SSkinPool {
public:
    // The kit draws at fixed scale steps (percent): 100, 125, 150, 175, 200,
    // 225, 250, 275, 300, 350, 400, 450, 500, 550, 600. A scale becomes the
    // largest step that does not exceed it, so a window never grows beyond what
    // was asked for; below 100 gives 100 and above 600 gives 600.
    static int NormalizeScale(int scale);
};

}  // namespace SOUI
