// What tests read and write around the class web API fixture
// (tools/fixtures/class_api.py): its request log, one line a request ("REQ",
// port, method, path, headers joined by "|", body in hex), read as it stands
// or as form requests (path and fields), and the deploy file that points the
// programs at it.
#pragma once

#include <windows.h>

#include <string.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/deploy_settings.h"
#include "tests/support/test_env.h"

namespace classapi {

inline std::string BytesFromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// One request of the fixture's log.
struct SLogged {
    std::string port, method, path, headers, body;
};

inline std::vector<SLogged> ReadRequestLog()
{
    std::vector<SLogged> requests;
    std::istringstream lines(vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log")));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 5 && fields[0] == "REQ")
            requests.push_back(
                {fields[1], fields[2], fields[3], fields[4], BytesFromHex(fields.size() > 5 ? fields[5] : "")});
    }
    return requests;
}

// The value of one header of a logged request ("" when absent).
inline std::string HeaderValue(const std::string& headers, const std::string& name)
{
    std::istringstream list(headers);
    for (std::string header; std::getline(list, header, '|');)
        if (_strnicmp(header.c_str(), (name + ": ").c_str(), name.size() + 2) == 0)
            return header.substr(name.size() + 2);
    return std::string();
}

// One form request the class web API saw: its path and fields, decoded.
struct SApiRequest {
    std::string path;
    std::map<std::string, std::string> fields;
};

inline std::string FormDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

inline std::vector<SApiRequest> ApiRequests()
{
    std::vector<SApiRequest> requests;
    for (const SLogged& logged : ReadRequestLog()) {
        SApiRequest request;
        request.path = logged.path;
        std::istringstream form(logged.body);
        for (std::string pair; std::getline(form, pair, '&');) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos)
                request.fields[pair.substr(0, eq)] = FormDecode(pair.substr(eq + 1));
        }
        requests.push_back(request);
    }
    return requests;
}

// How many requests to `path` carried `token`.
inline int CountApi(const std::string& path, const std::string& token)
{
    int count = 0;
    for (const SApiRequest& request : ApiRequests())
        if (request.path == path && request.fields.count("token") && request.fields.at("token") == token)
            ++count;
    return count;
}

// Writes a deploy file whose class web API base is `base` and makes this
// program read its settings from it.
inline void WriteDeployFile(const std::wstring& path, const std::string& base)
{
    std::string text = "[classroom]\r\nweb_api_base = " + base + "\r\n";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    CDeploySettings::GetInstance().UseFileForTesting(path);
}

}  // namespace classapi
