/*
 * Both recognizers read a JPEG from disk, send it as Base64 to a service and pass the answer to
 * the host through OnResult, all within one Recognize call. CFaceRecognitionByAli depends on
 * SetConfig for address, path, keys and timestamp, and on SetConfigTick for the tick that
 * timestamp is paired with; it signs the request itself and sends it with HttpPost.
 * CFaceRecognitionByBaidu takes keys and address from LoadSenseSettings and leaves the request to
 * aip::Face.
 */
#include "sense/face_recognizers.h"

#include <map>
#include <vector>

#include "platform/cloudface/aip_face.h"
#include "sense/core/base64.h"
#include "common/guarded.h"
#include "common/string_utils.h"
#include "sense/core/face_signer.h"
#include "platform/glog/glog.h"
#include "sense/http_post.h"
#include "sense/sense_files.h"
#include "sense/sense_settings.h"

void FaceRecognitionBase::OnResult(int errorCode, int faceCount, int left, int top, int height, int width)
{
    // One load into a local: the host may swap or clear the callback at any moment, so the pointer
    // tested must be the pointer called.
    IFaceCallBack* callback = m_callback.load();
    if (!callback)
        return;
    RunGuarded("FaceRecognitionBase::OnResult: the host's callback threw",
               [&] { callback->OnFaceResult(errorCode, faceCount, left, top, height, width); });
}

void CFaceRecognitionByAli::SetConfig(const std::string& config)
{
    if (!sense::ParseAliFaceConfig(config, m_config))
        GLog::ErrorLog("CFaceRecognitionByAli::SetConfig: configuration is not JSON, previous values kept");
}

void CFaceRecognitionByAli::Recognize(const std::wstring& jpegPath)
{
    std::string jpeg;
    if (!ReadWholeFile(jpegPath, jpeg)) {
        GLog::ErrorLogFmt("CFaceRecognitionByAli::Recognize: cannot read %s", WStringToUtf8(jpegPath).c_str());
        OnResult(-1, 0, 0, 0, 0, 0);
        return;
    }
    // The body is built once because its MD5 goes into the signature; the bytes posted below must
    // be exactly these.
    const std::string body = sense::BuildFaceRequestBody(sense::Base64Encode(jpeg));
    bool ticksEqual = false;
    const int64_t ms = sense::FaceRequestTimeMs(m_config.timestampMs, GetTickCount(), m_configTick, &ticksEqual);
    // Equal ticks are only logged; the request still goes out with the time computed above.
    if (ticksEqual)
        GLog::ErrorLog("ERROR:dwDiffTick <= 0");
    // Whole seconds, the remainder dropped: 1700000000999 ms gives 1700000000. The same string is
    // signed and sent as the Date header, so the two cannot differ.
    const std::string date = sense::FormatHttpDate(ms / 1000);
    GLog::InfoLogFmt("CFaceRecognitionByAli::Recognize: date=%s", date.c_str());
    const std::string stringToSign = sense::BuildFaceStringToSign(sense::Md5Base64(body), date, m_config.path);
    const std::string signature = sense::HmacSha1Base64(m_config.accessKeySecret, stringToSign);

    HttpPostRequest request;
    request.url = m_config.url;
    request.body = body;
    request.timeoutSec = LoadSenseSettings().requestTimeoutSec;
    request.headers = {"Authorization: Dataplus " + m_config.accessKeyId + ":" + signature,
                       "Content-Type:application/json", "Accept:application/json", "Date:" + date};
    HttpPostResult result;
    if (!HttpPost(request, result)) {
        GLog::ErrorLogFmt("CFaceRecognitionByAli::Recognize: request failed, curl=%d, error=%s", result.curlCode,
                          result.error.c_str());
        OnResult(-1, 0, 0, 0, 0, 0);
        return;
    }
    GLog::InfoLogFmt("CFaceRecognitionByAli::Recognize: status=%ld, answer=%s", result.status, result.body.c_str());
    // HttpPost succeeds whatever the HTTP status, so an error answer from the service is parsed
    // here too and its own errno reaches the host; -1 stands for a failure on this side.
    int errorCode = -1;
    int faceCount = 0;
    if (!sense::ParseAliFaceAnswer(result.body, errorCode, faceCount)) {
        GLog::ErrorLog("CFaceRecognitionByAli::Recognize: the answer has no integer errno");
        OnResult(-1, 0, 0, 0, 0, 0);
        return;
    }
    // This provider reports only a count, so the box is passed as zeros.
    OnResult(errorCode, faceCount, 0, 0, 0, 0);
}

void CFaceRecognitionByBaidu::Recognize(const std::wstring& jpegPath)
{
    const SenseSettings settings = LoadSenseSettings();
    aip::Face client(settings.baiduAppId, settings.baiduApiKey, settings.baiduSecretKey);
    client.setBaseUrl(settings.baiduBaseUrl);
    client.setTimeoutSec(settings.requestTimeoutSec);
    std::string jpeg;
    if (!ReadWholeFile(jpegPath, jpeg)) {
        GLog::ErrorLogFmt("CFaceRecognitionByBaidu::Recognize: cannot read %s", WStringToUtf8(jpegPath).c_str());
        return;
    }
    const std::map<std::string, std::string> options = {{"max_face_num", "4"}, {"face_type", "LIVE"}};
    const Json::Value answer = client.detect(sense::Base64Encode(jpeg), "BASE64", options);
    int errorCode = 0;
    int faceCount = 0;
    std::vector<sense::FaceBox> faces;
    sense::ParseBaiduDetectAnswer(answer, errorCode, faceCount, faces);
    GLog::InfoLogFmt("CFaceRecognitionByBaidu::Recognize: error_code=%d, face_num=%d, boxes=%u", errorCode, faceCount,
                     static_cast<unsigned>(faces.size()));
    // One callback per face, each carrying the total: two faces give two calls, both with
    // faceCount 2. Height goes before width, as OnResult expects.
    for (const sense::FaceBox& box : faces)
        OnResult(errorCode, faceCount, box.left, box.top, box.height, box.width);
}
