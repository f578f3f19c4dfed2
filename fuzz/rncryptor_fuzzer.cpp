// The RNCryptor v3 reader on any bytes: a message either authenticates and decrypts or is
// refused with a reason; nothing is read outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/formats/crypto/RNCryptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using clarimond::platform::RNCryptor;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)RNCryptor::looksEncrypted(bytes);
    RNCryptor::Error error{};
    (void)RNCryptor::decrypt(bytes, "123", &error);
    return 0;
}
