#pragma once
// The sound table: sounds 1 to 299, each a block of PCM with its wave format, loaded whole from
// WAV files, OGG Vorbis files or memory, or made from a sound memory block, and saved as WAV.
// Sounds load and save whether or not the sound system started. Main thread only.

#include "foundation/utf8_string.h"
#include "media/voice_mixer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QEL {

inline constexpr int kMaxSoundId = 299;

class cSoundFile {
public:
    std::uint32_t id = 0;
    // As the script gave it, backslashes turned into slashes; "Memblock" for a sound made from
    // a sound memory block, "memory" for one decoded from an OGG memory block.
    Utf8String name;
    // Interleaved PCM exactly as the voices read it; replaced or freed only while no instance of
    // the sound plays.
    std::unique_ptr<unsigned char[]> data;
    std::uint32_t size = 0;
    WaveFormat format;
    int instanceCount = 0; // playing instances, kept by the sound instances
};

// The sound of an ID, or null: IDs outside 1..299 are reported ("Could not get sound file ...").
cSoundFile* GetSoundFile(int id);
// The same without any report.
cSoundFile* FindSoundFile(int id);
// The free-ID search without claiming the ID: after the last ID handed out, wrapping within
// 1..299 and never giving that last ID itself; 0 when none is free.
int FindFreeSoundId();
int GetLastSoundId();

// Loaders with an ID report and leave the slot as it was on failure. Loaders without one search
// a free ID, hand it out (it becomes the last ID) and return it, or 0 when none is free or the
// load created nothing.
void AddSoundFileAt(int id, const char* name);
int AddSoundFile(const char* name);
void AddOggSoundFileAt(int id, const char* name);
int AddOggSoundFile(const char* name);
void AddOggSoundFromMemoryAt(int id, const unsigned char* bytes, std::uint32_t size);
int AddOggSoundFromMemory(const unsigned char* bytes, std::uint32_t size);
// A sound named "Memblock" from the bytes of a sound memory block (header then PCM).
void AddSoundFromMemblock(int id, const unsigned char* bytes, std::uint32_t size, int perSoundDefault);

// Stops the sound's instances (all for 0), then frees it (every sound for 0).
void DeleteSound(int id);
void SaveSoundFile(int id, const char* name);

// The readers behind the loaders, over bytes in memory (also the fuzz targets' entry points).
// They fill the sound's format, data and size and return null, or return the failure's message
// tail (" - Not a RIFF file", ...) for the WAV reader, a non-null text for the OGG decoder.
const char* ReadWavFromMemory(const unsigned char* bytes, std::size_t size, cSoundFile& sound);
const char* DecodeOggFromMemory(const unsigned char* bytes, std::uint32_t size, cSoundFile& sound);

} // namespace QEL
