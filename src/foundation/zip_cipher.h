#pragma once
// The traditional zip cipher ("ZipCrypto"): three 32-bit keys stepped by every plain byte. Only
// decryption is needed: archives the engine writes are never encrypted.

#include <cstddef>
#include <cstdint>

namespace QEL {

class ZipCipher {
public:
    explicit ZipCipher(const char* password);

    // Decrypts count bytes in place.
    void Decrypt(unsigned char* data, size_t count);

    // The encryption header is 12 bytes; its last plain byte is the check byte.
    static constexpr size_t kHeaderSize = 12;

private:
    void UpdateKeys(unsigned char plain);
    unsigned char KeyStreamByte() const;

    std::uint32_t keys_[3];
};

} // namespace QEL
