/*
 * Queues the configuration request and applies its answer to the client's shared data. The answer
 * goes from JSON text to a parsed tree, then into the data centre, and the UI logic runs last,
 * once everything is stored. CompareVersionPadded decides whether an offered version is newer than
 * the running one, and an offer that is not newer is stored with its status cleared.
 */
#include "client/web_request.h"

#include <cjson/cJSON.h>

#include <memory>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/ui_logic.h"
#include "common/net/transfer_engine.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "webapi/answer_json.h"

namespace {

const char kPathGetConfig[] = "/Init/getConfig";

struct JsonDeleter {
    // Frees the whole tree, so an item looked up in it must not be used once the root is gone.
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

std::wstring TextOf(const cJSON* object, const char* key) { return Utf8ToWide(ReadJsonTextKey(object, key).c_str()); }

size_t PartCount(const std::wstring& version)
{
    size_t count = 1;
    for (wchar_t c : version)
        count += c == L'.' ? 1 : 0;
    return count;
}

}  // namespace

int CompareVersionPadded(const std::wstring& first, const std::wstring& second)
{
    const int result = CompareVersion(first, second);
    // Only -1 leads to the padding below; any other result stands.
    if (result != -1)
        return result;
    std::wstring a = first;
    std::wstring b = second;
    for (size_t n = PartCount(a); n < PartCount(b); ++n)
        a += L".0";
    for (size_t n = PartCount(b); n < PartCount(a); ++n)
        b += L".0";
    return CompareVersion(a, b);
}

void CWebRequest::GetConfig(const CDataCenter* dataCenter, int identity, NSNET::WebResponseCallback completion)
{
    AddFormRequest("CWebRequest::GetConfig", kPathGetConfig, GetCommonQuery(dataCenter, identity), false, false,
                   std::move(completion));
}

void CWebRequest::OnGetConfigResponse(int state, const std::string& baseUrl, const std::string& path,
                                      const std::string& answer, int userValue)
{
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(answer.c_str()));
    if (state != NSNET::kTaskSucceeded || !root || !cJSON_IsObject(root.get())) {
        GLog::ErrorLogFmt("CWebRequest::OnGetConfigResponse: no usable answer, state=%d", state);
        return;
    }
    const int code = ReadJsonIntKey(root.get(), "code");
    if (code != 0) {
        GLog::ErrorLogFmt("CWebRequest::OnGetConfigResponse: code=%d", code);
        return;
    }
    SControlCenter* center = SControlCenter::GetInstance();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    // This also covers a null control centre, which is why center is used without a check further
    // down.
    if (!data) {
        GLog::ErrorLog("CWebRequest::OnGetConfigResponse: no data centre, answer dropped");
        return;
    }
    const cJSON* body = cJSON_GetObjectItem(root.get(), "data");
    data->SetHomeUrl(TextOf(body, "homeUrl"));

    const cJSON* offer = cJSON_GetObjectItem(body, "versionUpdate");
    if (offer) {
        AppUpdateInfo info;
        info.updateStatus = ReadJsonIntKey(offer, "updateStatus");
        if (info.updateStatus > 0) {
            info.updateType = ReadJsonIntKey(offer, "updateType");
            info.version = TextOf(offer, "version");
            info.updateTip = TextOf(offer, "updateTip");
            info.url = TextOf(offer, "url");
            info.MD5 = TextOf(offer, "MD5");
            // Only a newer version is offered: never the same one, never a
            // downgrade.
            const int order = CompareVersionPadded(data->GetFileVersion(), info.version);
            if (order == 0 || order == 1)
                info.updateStatus = 0;
        }
        // A cleared offer is stored too, so it replaces an earlier record.
        data->SetUpdateInfo(info);
        GLog::InfoLogFmt("CWebRequest::OnGetConfigResponse: updateStatus=%d, updateType=%d", info.updateStatus,
                         info.updateType);
    }

    if (CUILogic* ui = center->GetUILogic()) {
        ui->CheckAppUpdate();
        ui->ShowHomePage();
    }
}

NSNET::WebResponseCallback CWebRequest::Answer(AnswerFn fn)
{
    // The lambda holds a bare this and does not keep the object alive; it only turns the member
    // pointer into a plain callable for the core's wrapper.
    return CWebRequestCore::Answer([this, fn](int state, const std::string& baseUrl, const std::string& path,
                                              const std::string& answer,
                                              int userValue) { (this->*fn)(state, baseUrl, path, answer, userValue); });
}
