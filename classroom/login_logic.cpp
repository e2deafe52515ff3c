/*
 * Gives the login logic empty bodies: its steps start no work, its answer handlers ignore both the
 * result and the message, and GetCourseId returns an empty string.
 */
#include "classroom/login_logic.h"

CLoginLogic::CLoginLogic() {}
CLoginLogic::~CLoginLogic() {}
std::wstring CLoginLogic::GetCourseId() const { return {}; }
void CLoginLogic::Init() {}
void CLoginLogic::InitDevices() {}
void CLoginLogic::QueryClassInfo() {}
void CLoginLogic::StartClass() {}
void CLoginLogic::FinishClass() {}
void CLoginLogic::LeaveClassRoom() {}
void CLoginLogic::Leave() {}
void CLoginLogic::SaveDeviceConfig() {}
void CLoginLogic::_OnQueryClassInfoAnswer(bool ok, const std::string& message) {}
void CLoginLogic::_OnStartClassAnswer(bool ok, const std::string& message) {}
void CLoginLogic::_OnFinishClassAnswer(bool ok, const std::string& message) {}
