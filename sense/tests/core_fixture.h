// What the core tests read from the fixture step, on Linux and under Wine alike.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace sensetest {

inline std::string Value(const std::string& name)
{
    const char* v = std::getenv(("VANE_FIXTURE_" + name).c_str());
    return v ? v : "";
}

// A file of the fixture folder as this platform opens it (Wine's Z: is /).
inline std::string FixturePath(const std::string& name)
{
    const char* dir = std::getenv("VANE_FIXTURE_DIR");
    std::string path = std::string(dir ? dir : ".") + "/" + name;
#ifdef _WIN32
    path = "Z:" + path;
#endif
    return path;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// "a,b,c" -> {"a", "b", "c"}
inline std::vector<std::string> SplitList(const std::string& text, char separator = ',')
{
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, separator))
        if (!item.empty())
            items.push_back(item);
    return items;
}

}  // namespace sensetest
