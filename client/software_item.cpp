/*
 * Turns the page's JSON into item records and holds the two checks for an item's files, one on
 * address, name and digest form, one on the computed digest. ParseSoftwareList fills a record from
 * each array entry through the small readers above it. Parsing refuses no entry: one with a bad
 * address or an unknown type is still returned, so callers have to run the checks themselves.
 */
#include "client/software_item.h"

#include <cjson/cJSON.h>

#include <cctype>

#include <cstdlib>
#include <cstring>

#include "client/install_rules.h"
#include "common/utf8.h"

namespace {

// The member named `key` in any letter case, or null.
const cJSON* Member(const cJSON* object, const char* key)
{
    // The first match wins when a key is repeated. A null object, or a value without children such
    // as a number, gives null, which Text and Flag read as missing.
    for (const cJSON* child = object ? object->child : nullptr; child; child = child->next) {
        if (child->string && _stricmp(child->string, key) == 0)
            return child;
    }
    return nullptr;
}

std::string Text(const cJSON* object, const char* key)
{
    const cJSON* value = Member(object, key);
    return cJSON_IsString(value) && value->valuestring ? value->valuestring : "";
}

bool Flag(const cJSON* object, const char* key)
{
    const cJSON* value = Member(object, key);
    if (!value)
        return false;
    // The leading integer decides a non-empty string: "1" sets the flag, while "true" reads as 0
    // and clears it.
    if (cJSON_IsString(value) && value->valuestring && value->valuestring[0])
        return atoi(value->valuestring) == 1;
    if (cJSON_IsTrue(value))
        return true;
    return cJSON_IsNumber(value) && value->valueint == 1;
}

int TypeOf(const std::string& type)
{
    static const struct {
        const char* text;
        int type;
    } kTypes[] = {{"exe", kItemExe}, {"bat", kItemBat}, {"exe_bat", kItemExeBat},
                  {"zip", kItemZip}, {"7z", kItem7z},   {"file", kItemZip}};
    for (const auto& t : kTypes) {
        if (type == t.text)
            return t.type;
    }
    return kItemNone;
}

}  // namespace

bool ParseSoftwareList(const std::string& json, std::vector<CSoftwareItemInfo>& items)
{
    // Cleared before parsing, so a failed call leaves no old items behind.
    items.clear();
    cJSON* root = cJSON_ParseWithLength(json.c_str(), json.size());
    if (!root)
        return false;
    const cJSON* list = Member(root, "items");
    const bool found = cJSON_IsArray(list);
    const int count = found ? cJSON_GetArraySize(list) : 0;
    for (int i = 0; i < count; ++i) {
        const cJSON* entry = cJSON_GetArrayItem(list, i);
        CSoftwareItemInfo item;
        item.type = TypeOf(Text(entry, "type"));
        item.name = Text(entry, "name");
        item.description = Text(entry, "description");
        item.filedownloadUrl = Text(entry, "filedownloadUrl");
        item.filename = Text(entry, "filename");
        item.batdownloadUrl = Text(entry, "batdownloadUrl");
        item.batname = Text(entry, "batname");
        item.displayname = Text(entry, "displayname");
        item.version = Text(entry, "version");
        item.installparam = Text(entry, "installparam");
        item.syncinstall = Flag(entry, "syncinstall");
        item.installdir = Text(entry, "installdir");
        item.defualtInstallToSystemDrive = Flag(entry, "defualtInstallToSystemDrive");
        item.sha256 = Text(entry, "sha256");
        item.batsha256 = Text(entry, "batsha256");
        items.push_back(item);
    }
    // The records hold copies of the texts, so the tree can go, also when no array was found.
    cJSON_Delete(root);
    return found;
}

bool IsItemFileAcceptable(const std::string& url, const std::string& fileName, const std::string& digest,
                          bool requireDigests)
{
    if (url.size() <= 8 || _strnicmp(url.c_str(), "https://", 8) != 0)
        return false;
    if (!IsPlainName(Utf8ToWide(fileName.c_str())))
        return false;
    if (digest.empty())
        return !requireDigests;
    // A digest that is given must be well formed even when none is required.
    if (digest.size() != 64)
        return false;
    for (char c : digest) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool DigestMatches(const std::string& given, const std::string& computed)
{
    // An empty digest matches nothing, so the caller has to handle an item without one separately.
    return !given.empty() && given.size() == computed.size() && _stricmp(given.c_str(), computed.c_str()) == 0;
}
