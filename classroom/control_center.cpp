/*
 * Gives the control centre's members fixed results: both instance getters return null, Init and
 * the command-line parser return false, and UrlDecode hands its text back unchanged.
 */
#include "classroom/control_center.h"

SControlCenter* SControlCenter::CreateInstance(const std::wstring& commandLine) { return {}; }
SControlCenter* SControlCenter::GetInstance() { return {}; }
void SControlCenter::DeleteInstance() {}
bool SControlCenter::Init(const std::wstring& commandLine) { return false; }
bool SControlCenter::_ParseCmdLine(const std::wstring& commandLine) { return false; }
void SControlCenter::Exit() {}
SControlCenter::SControlCenter() {}
SControlCenter::~SControlCenter() {}
std::string UrlDecode(const std::string& text) { return text; }
