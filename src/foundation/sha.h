#pragma once
// SHA-1, SHA-256 and SHA-512 digests (FIPS 180-4) behind the string and memory-block digest
// commands. Digest texts: SHA-1 as 40 upper-case hexadecimal digits (the five words in order),
// SHA-2 as lower-case hexadecimal digits of the digest bytes.

#include <cstdint>

namespace QEL {

class SHA1 {
public:
    SHA1();
    virtual ~SHA1();

    // Adds count bytes. Feeding a finished or corrupted object corrupts it.
    void Update(const unsigned char* bytes, uint32_t count);
    // Writes the five digest words; false (nothing written) when the object is corrupted.
    bool Final(uint32_t out[5]);

private:
    void ProcessBlock();

    uint32_t digest_[5];
    uint32_t lengthLow_ = 0;
    uint32_t lengthHigh_ = 0;
    unsigned char block_[64];
    int32_t blockIndex_ = 0;
    bool computed_ = false;
    bool corrupted_ = false;
};

struct Sha256State {
    uint32_t compressedBytes;
    uint32_t waitingBytes;
    unsigned char buffer[128];
    uint32_t hash[8];

    void Reset();
    void Update(const unsigned char* bytes, uint32_t count);
    void Final(unsigned char out[32]);
};

struct Sha512State {
    uint32_t compressedBytes;
    uint32_t waitingBytes;
    unsigned char buffer[256];
    uint64_t hash[8];

    void Reset();
    void Update(const unsigned char* bytes, uint32_t count);
    void Final(unsigned char out[64]);
};

// Digest texts as the commands return them: new[]-allocated, zero-terminated.
char* Sha1Text(const unsigned char* bytes, uint32_t count);
char* Sha256Text(const unsigned char* bytes, uint32_t count);
char* Sha512Text(const unsigned char* bytes, uint32_t count);

} // namespace QEL
