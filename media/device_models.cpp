/*
 * Stores the chosen device id and whether it changed.
 */
#include "media/device_models.h"

#include <utility>

void CDeviceModel::SetDeviceId(std::wstring deviceId)
{
    // Compared before the move below overwrites the old id.
    m_changed = deviceId != m_deviceId;
    m_deviceId = std::move(deviceId);
    m_selected = true;
}
