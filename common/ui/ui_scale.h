// The user-interface scale for the window kit, kept apart from vane_common
// because programs without the kit (Linkvane) link that library too.
#pragma once

// The scale in percent: the DPI scale that leaves at least 1600 x 900 logical
// pixels, times 100, normalised to the kit's scale steps.
int GetUIScaleFactor();
