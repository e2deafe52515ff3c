/*
 * Turns one WAV file into one result for the host. Recognize builds the query from the stored
 * configuration, sendAsrRequest loads the file and POSTs it, and the text parsed from the answer
 * goes out through OnResult. A failed transfer leaves the text empty, which is reported as not
 * recognised.
 */
#include "sense/speech_recognizers.h"

#include <cstdio>

#include "common/guarded.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "sense/http_post.h"
#include "sense/sense_files.h"
#include "sense/sense_settings.h"

void SpeechRecognitionBase::OnResult(bool recognised, const std::string& text)
{
    // Loaded once, so a SetCallBack on another thread cannot make the pointer null between the
    // test and the call.
    ISpeechCallBack* callback = m_callback.load();
    if (!callback)
        return;
    RunGuarded("SpeechRecognitionBase::OnResult: the host's callback threw",
               [&] { callback->OnSpeechResult(recognised, text.c_str()); });
}

void CSpeechRecognitionByAli::SetConfig(const std::string& config)
{
    if (!sense::ParseAliSpeechConfig(config, m_config))
        GLog::ErrorLog("CSpeechRecognitionByAli::SetConfig: configuration is not JSON, previous values kept");
}

void CSpeechRecognitionByAli::Recognize(const std::wstring& wavPath)
{
    // The query states 16000 Hz whatever the file holds, so the caller must pass audio at that
    // rate.
    const std::string url = m_config.url + "?appkey=" + UrlEscape(m_config.appKey) + "&format=" + "pcm" +
        "&sample_rate=" + "16000" + "&enable_punctuation_prediction=" + "true" +
        "&enable_inverse_text_normalization=" + "true";
    std::string response;
    std::string text;
    if (CRestfulAsrByAli::sendAsrRequest(url, m_config.appToken, wavPath, response,
                                         LoadSenseSettings().requestTimeoutSec) == 0) {
        GLog::InfoLogFmt("CSpeechRecognitionByAli::Recognize: answer=%s", response.c_str());
        if (sense::ParseAsrAnswer(response, text))
            GLog::InfoLogFmt("CSpeechRecognitionByAli::Recognize: result=%s", text.c_str());
        else
            GLog::ErrorLog("Ali Sensevane fail");
    }
    // The text alone decides: a parsed answer with empty text also counts as not recognised.
    if (text.empty())
        OnResult(false, std::string());
    else
        OnResult(true, text);
}

int CRestfulAsrByAli::sendAsrRequest(const std::string& url, const std::string& token, const std::wstring& wavPath,
                                     std::string& response, long timeoutSec)
{
    // Cleared first, so a return of -1 leaves no earlier answer behind.
    response.clear();
    HttpPostRequest request;
    if (!ReadWholeFile(wavPath, request.body)) {
        std::fprintf(stderr, "The audio file is not exist!\n");
        GLog::ErrorLog("CRestfulAsrByAli::sendAsrRequest, input file open failed.");
        return -1;
    }
    request.url = url;
    request.timeoutSec = timeoutSec;
    // Built after the body is read, because Content-Length needs its final size.
    request.headers = {"X-NLS-Token:" + token, "Content-Type:application/octet-stream",
                       "Content-Length:" + std::to_string(request.body.size())};
    HttpPostResult result;
    if (!HttpPost(request, result)) {
        if (result.curlCode == 2 /* CURLE_FAILED_INIT */)
            GLog::ErrorLog("CRestfulAsrByAli::sendAsrRequest, curl handle create error.");
        std::fprintf(stderr, "curl_easy_perform failed: %s\n", result.error.c_str());
        GLog::ErrorLogFmt("CRestfulAsrByAli::sendAsrRequest, curl error:%d", result.curlCode);
        return -1;
    }
    response = result.body;
    return 0;
}
