/*
 * Decrypts with the traditional zip cipher: the constructor steps three keys through each password
 * byte, and Decrypt XORs each byte with a keystream byte taken from the third key. Each recovered
 * plain byte is then fed back into the keys, so an entry's bytes must pass through one ZipCipher
 * once, in order.
 */
#include "foundation/zip_cipher.h"

#include <array>

namespace QEL {
namespace {

// The reflected CRC-32 table (polynomial 0xEDB88320) the cipher's key steps use byte by byte.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t CrcStep(std::uint32_t crc, unsigned char byte) {
    return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

ZipCipher::ZipCipher(const char* password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (const char* p = password ? password : ""; *p; ++p) UpdateKeys(static_cast<unsigned char>(*p));
}

void ZipCipher::UpdateKeys(unsigned char plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    // The multiply and add wrap modulo 2^32, since keys_ are uint32_t.
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char ZipCipher::KeyStreamByte() const {
    // Only the low 16 bits of keys_[2] matter; the keystream byte is bits 8 to 15 of the product.
    std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
}

void ZipCipher::Decrypt(unsigned char* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<unsigned char>(data[i] ^ KeyStreamByte());
        // The keys step on the plain byte, so decrypting a byte twice or skipping one
        // desynchronizes every byte after it.
        UpdateKeys(data[i]);
    }
}

} // namespace QEL
