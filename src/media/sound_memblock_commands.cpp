// Sound memory blocks: a 12-byte header (channels, bits per sample, samples per second, frame
// count; little-endian) followed by the PCM, converted to and from sounds.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "foundation/le_bytes.h"
#include "foundation/memblock.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"

#include <cstring>
#include <new>

namespace QEL {
namespace {

// Two 16-bit fields plus two 32-bit fields: 2 + 2 + 4 + 4 bytes.
constexpr std::uint32_t kHeaderSize = 12;

} // namespace

void CREATEMEMBLOCKFROMSOUND_0_L_L(int memblockId, int soundId) {
    const std::uint32_t key = static_cast<std::uint32_t>(memblockId);
    if (FindMemblock(key)) {
        ReportErrorF("Failed to create memblock %d from sound %d, memblock already exists", memblockId,
                     soundId);
        return;
    }
    // GetSoundFile already reports an ID outside 1..299; this adds its own report for any null.
    const cSoundFile* sound = GetSoundFile(soundId);
    if (!sound) {
        ReportErrorF("Failed to create memblock %d from sound file %d, sound does not exist", memblockId,
                     soundId);
        return;
    }
    // Summed in 64 bits so a sound near 4 GiB cannot wrap the block size.
    const std::uint64_t total = std::uint64_t(kHeaderSize) + sound->size;
    if (total > 0xFFFFFFFFu) {
        ReportErrorF("Failed to create memblock %d from sound file %d, sound is too large", memblockId,
                     soundId);
        return;
    }
    cMemblock* block = new cMemblock(key, static_cast<std::uint32_t>(total));
    const WaveFormat& format = sound->format;
    // A format of 0 channels or under 8 bits has no frames to count (rather than a division by 0).
    const std::uint32_t frameBytes = std::uint32_t(format.channels) * format.bitsPerSample / 8;
    StoreLe16(block->data, format.channels);
    StoreLe16(block->data + 2, format.bitsPerSample);
    StoreLe32(block->data + 4, format.samplesPerSecond);
    StoreLe32(block->data + 8, frameBytes ? sound->size / frameBytes : 0);
    if (sound->size) std::memcpy(block->data + kHeaderSize, sound->data.get(), sound->size);
    // The block is inserted only once filled, so a failed call leaves no memblock behind.
    GetMemblockTable().Insert(block, key);
}

int CREATEMEMBLOCKFROMSOUND_L_L(int soundId) {
    const std::uint32_t id = GetMemblockTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create memblock from sound - No free IDs found");
        return 0;
    }
    CREATEMEMBLOCKFROMSOUND_0_L_L(static_cast<int>(id), soundId);
    // Success is judged by whether the memblock now exists, since the call above reports but
    // returns nothing.
    return FindMemblock(id) ? static_cast<int>(id) : 0;
}

void CREATESOUNDFROMMEMBLOCK_0_L_L(int soundId, int memblockId) {
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create sound %d from memblock %d, memblock does not exist", soundId,
                     memblockId);
        return;
    }
    // The header is read at fixed offsets: a shorter block has none to read.
    if (block->size < kHeaderSize) {
        ReportErrorF(
            "Failed to create sound %d from memblock %d, memblock is smaller than its 12 byte header",
            soundId, memblockId);
        return;
    }
    const unsigned char* bytes = block->data;
    const int channels = LoadLe16(bytes);
    const int bits = LoadLe16(bytes + 2);
    // Read as signed, so a stored value with the top bit set fails the positive-rate check.
    const std::int32_t rate = static_cast<std::int32_t>(LoadLe32(bytes + 4));
    const std::uint32_t frames = LoadLe32(bytes + 8);
    if (channels != 1 && channels != 2) {
        ReportErrorF("Failed to create sound %d from memblock %d, channels must be equal to 1 or 2", soundId,
                     memblockId);
        return;
    }
    if (bits != 8 && bits != 16) {
        ReportErrorF("Failed to create sound %d from memblock %d, BitsPerSample must be equal to 8 or 16",
                     soundId, memblockId);
        return;
    }
    if (rate <= 0) {
        ReportErrorF("Failed to create sound %d from memblock %d, SamplesPerSecond must be positive", soundId,
                     memblockId);
        return;
    }
    cSoundFile* sound = GetSoundFile(soundId);
    if (!sound) {
        // A missing sound is created from the whole block, which applies its own checks; the size
        // checks below are only for updating an existing sound.
        AddSoundFromMemblock(soundId, bytes, block->size, -1);
        return;
    }
    // Stereo 16-bit with 1000 frames needs 4 × 1000 = 4000 bytes, so the block must hold at least
    // 4012; any bytes beyond are ignored.
    const std::uint32_t blockAlign = std::uint32_t(bits / 8) * channels;
    const std::uint64_t needed = std::uint64_t(blockAlign) * frames;
    if (kHeaderSize + needed > block->size) {
        ReportErrorF("Could not update sound file %d from memblock %d - not enough data", soundId,
                     memblockId);
        return;
    }
    // At least one byte is allocated so zero frames still yield a buffer.
    std::unique_ptr<unsigned char[]> data(new unsigned char[needed ? needed : 1]);
    if (needed) std::memcpy(data.get(), bytes + kHeaderSize, needed);
    // Its voices read the old PCM in place: they stop before it goes.
    StopSoundInstances(soundId);
    // Format tag 1 is the WAV tag for plain PCM.
    sound->format.formatTag = 1;
    sound->format.channels = static_cast<std::uint16_t>(channels);
    sound->format.samplesPerSecond = static_cast<std::uint32_t>(rate);
    sound->format.bitsPerSample = static_cast<std::uint16_t>(bits);
    sound->format.blockAlign = static_cast<std::uint16_t>(blockAlign);
    // Stereo 16-bit at 44100 Hz gives 4 × 44100 = 176400 bytes per second.
    sound->format.avgBytesPerSecond = blockAlign * static_cast<std::uint32_t>(rate);
    sound->format.extraSize = 0;
    sound->data = std::move(data);
    sound->size = static_cast<std::uint32_t>(needed);
}

int CREATESOUNDFROMMEMBLOCK_L_L(int memblockId) {
    // FindFreeSoundId does not claim the ID, so success is judged by whether the sound exists
    // afterwards.
    const int id = FindFreeSoundId();
    if (id == 0) {
        ReportError("Failed to create sound from memblock - No free IDs found");
        return 0;
    }
    CREATESOUNDFROMMEMBLOCK_0_L_L(id, memblockId);
    return FindSoundFile(id) ? id : 0;
}

} // namespace QEL
