// The digests of the face request, through OpenSSL's libcrypto.
#include "sense/core/face_signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "sense/core/base64.h"

namespace sense {

// Encodes the 16 raw digest bytes, not hex text, so a success gives 24 characters, also for empty
// data.
std::string Md5Base64(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    return Base64Encode(digest, length);
}

// The 20 raw digest bytes give 28 characters. HMAC takes the key length as an int, hence the cast;
// the data length stays a size_t.
std::string HmacSha1Base64(const std::string& key, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), digest, &length))
        return std::string();
    return Base64Encode(digest, length);
}

}  // namespace sense
