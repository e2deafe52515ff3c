// The items of the software-installation page's "installplugin" call: what to
// download, how to install it and whether the page hears about the result.
#pragma once

#include <string>
#include <vector>

enum ESoftwareItemType {
    kItemNone = 0,  // unknown or missing: nothing to install
    kItemExe = 1,
    kItemBat = 2,
    kItemExeBat = 3,
    kItemZip = 4,  // also "file"
    kItem7z = 5,
};

// One item as the page sent it; every text is UTF-8.
struct CSoftwareItemInfo {
    int type = kItemNone;
    std::string name;
    std::string description;
    std::string filedownloadUrl;
    std::string filename;
    std::string batdownloadUrl;
    std::string batname;
    std::string displayname;
    std::string version;
    std::string installparam;
    bool syncinstall = true;
    std::string installdir;
    bool defualtInstallToSystemDrive = false;
    // SHA-256 of the main file and of the script, hexadecimal in any case;
    // empty when the page gives none.
    std::string sha256;
    std::string batsha256;
};

// Reads the call's JSON: the array "items", walked in order. Keys ignore
// letter case; a text key takes a JSON string and reads empty for any other
// value; "type" is matched exactly ("exe", "bat", "exe_bat", "zip", "7z",
// "file"); a flag is set by a string whose integer value is 1, or by the
// number 1 or true, and is cleared when missing. False when the text is not
// JSON or has no "items" array (nothing to install).
bool ParseSoftwareList(const std::string& json, std::vector<CSoftwareItemInfo>& items);

// Whether one of an item's files may be downloaded: an https address, a plain
// file name (install_rules.h) and a digest of 64 hexadecimal digits in any
// case, or none when digests are not required.
bool IsItemFileAcceptable(const std::string& url, const std::string& fileName, const std::string& digest,
                          bool requireDigests);

// Whether a file's SHA-256 (hexadecimal) equals the digest the page gave,
// ignoring letter case.
bool DigestMatches(const std::string& given, const std::string& computed);
