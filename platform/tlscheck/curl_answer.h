// The libcurl write function that collects a service's answer into a
// std::string (CURLOPT_WRITEDATA). An answer longer than `kMaxBytes` ends the
// transfer with CURLE_WRITE_ERROR instead of growing without bound.
#pragma once

#include <cstddef>
#include <string>

template <size_t kMaxBytes>
size_t CollectCurlAnswer(char* data, size_t size, size_t count, void* user)
{
    std::string* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxBytes)
        return 0;
    body->append(data, bytes);
    return bytes;
}
