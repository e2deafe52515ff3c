/*
 * Gives the room model its camera and stores both join records together, so HasRtcLoginInfo never
 * sees just one.
 */
#include "helper/helper_models.h"

#include "media/device_models.h"

CClassRoomModel::CClassRoomModel() : m_camera(std::make_shared<CDeviceModel>()) {}

void CClassRoomModel::SetRtcLoginInfo(const HelperAppRecord& app, const HelperLoginRecord& login)
{
    m_app = app;
    m_login = login;
    m_appSet = true;
    m_loginSet = true;
}
