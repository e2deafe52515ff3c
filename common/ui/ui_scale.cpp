/*
 * Turns the display's DPI scale into the window kit's normalised percentage.
 */
#include "common/ui/ui_scale.h"

#include "common/display_utils.h"
#include "platform/soui/skin_pool.h"

int GetUIScaleFactor()
{
    return SOUI::SSkinPool::NormalizeScale(static_cast<int>(GetDpiScaleForMinResolution(1440000) * 100));
}
