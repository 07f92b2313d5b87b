// Secrets protected with the system's data protection in current-user scope.
// Protected text: "qzw1:" then Base64 of the protected blob.
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <string>

#include "platform/secret_protection.h"

namespace qz::platform {
namespace {

constexpr std::string_view kPrefix = "qzw1:";

// Owns the output buffer of a data-protection call, which the system allocates and the caller must
// release with LocalFree; the destructor does so on every return path, also when the Base64 step
// fails.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData != nullptr) LocalFree(blob.pbData);
  }
};

}  // namespace

Result<std::string> protect_secret(std::string_view secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  LocalBlob out;
  // With UI_FORBIDDEN the call fails rather than show the user a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return Error{"CryptProtectData failed (os error " + std::to_string(GetLastError()) + ")"};
  }
  DWORD length = 0;
  // Without NOCRLF the encoder would put line breaks into the text. The first call, given no
  // buffer, counts the terminating zero; the second stores the length without it, which the resize
  // relies on: a blob of three bytes gives 5, then 4.
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, nullptr, &length)) return Error{"Base64 failed"};
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, text.data(), &length)) return Error{"Base64 failed"};
  text.resize(length);
  return std::string(kPrefix) + text;
}

Result<std::string> unprotect_secret(std::string_view protected_text) {
  if (!protected_text.starts_with(kPrefix)) return Error{"not a protected value"};
  const std::string_view encoded = protected_text.substr(kPrefix.size());
  DWORD length = 0;
  if (!CryptStringToBinaryA(encoded.data(), static_cast<DWORD>(encoded.size()), CRYPT_STRING_BASE64, nullptr, &length,
                            nullptr, nullptr)) {
    return Error{"not a protected value"};
  }
  // Sized by the query above; the decoding call then stores the number of bytes it wrote, which
  // becomes the blob's size.
  std::string bytes(length, '\0');
  if (!CryptStringToBinaryA(encoded.data(), static_cast<DWORD>(encoded.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr)) {
    return Error{"not a protected value"};
  }
  DATA_BLOB in{length, reinterpret_cast<BYTE*>(bytes.data())};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return Error{"CryptUnprotectData failed (os error " + std::to_string(GetLastError()) + ")"};
  }
  // Copied by length, since a secret may contain zero bytes, and before `out` frees the buffer.
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace qz::platform
