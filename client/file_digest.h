// SHA-256 digests through the system's CNG functions, as lower-case
// hexadecimal text.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The digest of `size` bytes at `data`; false (logged) when CNG fails.
bool Sha256OfBytes(const void* data, size_t size, std::string& hex);

// The digest of the whole file open on `file`, read from its start (the
// handle's position is moved); false (logged) when it cannot be read.
bool Sha256OfFile(HANDLE file, std::string& hex);
