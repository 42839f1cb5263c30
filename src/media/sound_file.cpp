// The sound table, the WAV reader and writer, the OGG decoding and the OGG callbacks. Every
// report is made after the work it describes is undone, since a report may end the script run
// (error mode 2) by throwing.
#include "media/sound_file.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/le_bytes.h"
#include "media/ogg_callbacks.h"
#include "media/sound_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace QEL {
namespace {

std::unique_ptr<cSoundFile> g_sounds[kMaxSoundId + 1];
int g_lastSoundId = 0;

// An OGG sound decodes to at most this much PCM; a larger claimed length is refused.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t(1) << 30;

bool InRange(int id) {
    return id >= 1 && id <= kMaxSoundId;
}

std::string WithSlashes(const char* name) {
    std::string copy = name ? name : "";
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return copy;
}

void Report(const std::string& message) {
    ReportError(message.c_str());
}

std::string RangeText() {
    return " - ID must be between 1 and " + std::to_string(kMaxSoundId);
}

// ---- byte sources for the WAV reader ----

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes copied (fewer at the end).
    virtual std::uint32_t Read(void* out, std::uint32_t count) = 0;
    virtual std::uint64_t Remaining() const = 0;
    // Moves on by count bytes; false (at the end) when fewer remain.
    virtual bool Skip(std::uint64_t count) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint32_t Read(void* out, std::uint32_t count) override {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, Remaining()));
        if (n) std::memcpy(out, bytes_ + position_, n);
        position_ += n;
        return n;
    }
    std::uint64_t Remaining() const override { return size_ - position_; }
    bool Skip(std::uint64_t count) override {
        const bool fits = count <= Remaining();
        position_ = fits ? position_ + count : size_;
        return fits;
    }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(cFile& file) : file_(file), size_(file.GetSize()) {}
    std::uint32_t Read(void* out, std::uint32_t count) override {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, Remaining()));
        const int n = count ? file_.ReadData(static_cast<char*>(out), count) : 0;
        return n > 0 ? static_cast<std::uint32_t>(n) : 0;
    }
    std::uint64_t Remaining() const override {
        const int position = file_.GetPos();
        return position < 0 || static_cast<std::uint64_t>(position) >= size_ ? 0 : size_ - position;
    }
    bool Skip(std::uint64_t count) override {
        const std::uint64_t remaining = Remaining();
        const bool fits = count <= remaining;
        // Skips are worked out in 64 bits; the position itself always stays within the file.
        file_.Seek(static_cast<int>(size_ - remaining + (fits ? count : remaining)));
        return fits;
    }

private:
    cFile& file_;
    std::uint64_t size_;
};

// Reads chunk headers until one named id; its size, or false at the end of the data. A chunk of
// odd size is followed by a pad byte, which is skipped (valid files have it).
bool FindChunk(ByteSource& source, const char* id, std::uint32_t& size) {
    unsigned char header[8];
    while (source.Read(header, 8) == 8) {
        size = LoadLe32(header + 4);
        if (std::memcmp(header, id, 4) == 0) return true;
        if (!source.Skip(std::uint64_t(size) + (size & 1))) return false;
    }
    return false;
}

// The WAV reader; null on success, else the message tail.
const char* ReadWav(ByteSource& source, cSoundFile& sound) {
    unsigned char riff[12];
    if (source.Read(riff, 4) != 4 || std::memcmp(riff, "RIFF", 4) != 0) return " - Not a RIFF file";
    if (source.Read(riff + 4, 8) != 8 || std::memcmp(riff + 8, "WAVE", 4) != 0) return " - Not a WAVE file";
    std::uint32_t chunkSize = 0;
    if (!FindChunk(source, "fmt ", chunkSize))
        return " - Unrecognised sub chunk data format, expected 'fmt '";
    if (chunkSize < 16) return " - sub chunk size too small";
    unsigned char fmt[16] = {};
    if (source.Read(fmt, 16) != 16) return " - Could not find 'data' header";
    sound.format.formatTag = LoadLe16(fmt);
    sound.format.channels = LoadLe16(fmt + 2);
    sound.format.samplesPerSecond = LoadLe32(fmt + 4);
    sound.format.avgBytesPerSecond = LoadLe32(fmt + 8);
    sound.format.blockAlign = LoadLe16(fmt + 12);
    sound.format.bitsPerSample = LoadLe16(fmt + 14);
    sound.format.extraSize = 0;
    source.Skip(std::uint64_t(chunkSize) - 16 + (chunkSize & 1));
    if (!FindChunk(source, "data", chunkSize)) return " - Could not find 'data' header";
    // A data chunk claiming more than the file holds keeps what is there: the allocation never
    // exceeds the bytes present.
    const std::uint32_t size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize, source.Remaining()));
    sound.data.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!sound.data) return " - Could not find 'data' header";
    sound.size = source.Read(sound.data.get(), size);
    return nullptr;
}

// ---- OGG callbacks ----

// Where a decoder seek lands: from the start, the current position or the end; false (nothing
// moves) for any other origin. Kept within the data, since a position before it or past it
// would wrap in the 32-bit positions the sources keep.
bool SeekTarget(ogg_int64_t current, ogg_int64_t length, ogg_int64_t offset, int origin,
                ogg_int64_t& target) {
    if (origin == SEEK_SET)
        target = offset;
    else if (origin == SEEK_CUR)
        target = current + offset;
    else if (origin == SEEK_END)
        target = length + offset;
    else
        return false;
    target = std::clamp<ogg_int64_t>(target, 0, length);
    return true;
}

size_t OggFileRead(void* buffer, size_t size, size_t count, void* source) {
    if (!source) return 0;
    const std::uint64_t bytes = std::uint64_t(size) * count;
    const int n = static_cast<cFile*>(source)->ReadData(
        static_cast<char*>(buffer), static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0x7FFFFFFF)));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

int OggFileSeek(void* source, ogg_int64_t offset, int origin) {
    if (!source) return 1;
    cFile* file = static_cast<cFile*>(source);
    ogg_int64_t position = 0;
    if (SeekTarget(file->GetPos(), file->GetSize(), offset, origin, position))
        file->Seek(static_cast<int>(position));
    return 0;
}

int OggFileClose(void* source) {
    if (!source) return 1;
    static_cast<cFile*>(source)->Close();
    return 0;
}

long OggFileTell(void* source) {
    return source ? static_cast<cFile*>(source)->GetPos() : 0;
}

size_t OggMemoryRead(void* buffer, size_t size, size_t count, void* source) {
    OggMemoryStream* stream = static_cast<OggMemoryStream*>(source);
    if (!stream || stream->position >= stream->length) return 0;
    const std::uint64_t n =
        std::min<std::uint64_t>(std::uint64_t(size) * count, stream->length - stream->position);
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += static_cast<std::uint32_t>(n);
    return n;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int origin) {
    OggMemoryStream* stream = static_cast<OggMemoryStream*>(source);
    if (!stream) return 1;
    ogg_int64_t position = 0;
    if (SeekTarget(stream->position, stream->length, offset, origin, position))
        stream->position = static_cast<std::uint32_t>(position);
    return 0;
}

int OggMemoryClose(void*) {
    return 0;
}

long OggMemoryTell(void* source) {
    return source ? static_cast<long>(static_cast<OggMemoryStream*>(source)->position) : 0;
}

// Fills the sound from an open decoder and clears it; false (the decoder cleared, nothing kept)
// when the stream's length is unknown or too large.
bool DecodeOggSound(cSoundFile& sound, OggVorbis_File& decoder) {
    const vorbis_info* info = ov_info(&decoder, -1);
    const ogg_int64_t frames = ov_pcm_total(&decoder, -1);
    if (!info || info->channels <= 0 || frames < 0 ||
        std::uint64_t(frames) * 2 * std::uint64_t(info->channels) > kMaxDecodedBytes) {
        ov_clear(&decoder);
        return false;
    }
    const int channels = info->channels;
    sound.format.formatTag = 1;
    sound.format.channels = static_cast<std::uint16_t>(channels);
    sound.format.samplesPerSecond = static_cast<std::uint32_t>(info->rate);
    sound.format.bitsPerSample = 16;
    sound.format.blockAlign = static_cast<std::uint16_t>(2 * channels);
    sound.format.avgBytesPerSecond = static_cast<std::uint32_t>(2 * channels * info->rate);
    sound.format.extraSize = 0;
    const std::uint32_t size = static_cast<std::uint32_t>(std::uint64_t(frames) * 2 * channels);
    sound.data.reset(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!sound.data) {
        ov_clear(&decoder);
        return false;
    }
    std::uint32_t filled = 0;
    int bitstream = 0;
    while (filled < size) {
        const int want = static_cast<int>(std::min<std::uint32_t>(size - filled, 1 << 20));
        const long got =
            ov_read(&decoder, reinterpret_cast<char*>(sound.data.get()) + filled, want, 0, 2, 1, &bitstream);
        if (got <= 0) break;
        filled += static_cast<std::uint32_t>(got);
    }
    // A decoder that ends early leaves the sound with what it decoded.
    sound.size = filled;
    ov_clear(&decoder);
    return true;
}

// Places a finished sound in its slot.
void Store(int id, std::unique_ptr<cSoundFile> sound, const std::string& name) {
    sound->id = static_cast<std::uint32_t>(id);
    sound->name.Assign(name.c_str());
    g_sounds[id] = std::move(sound);
}

// The ID and slot checks every loader makes first: true when the slot can take a sound.
bool SlotFree(int id, const std::string& prefix) {
    if (!InRange(id)) {
        Report(prefix + RangeText());
        return false;
    }
    if (g_sounds[id]) {
        Report(prefix + " - ID " + std::to_string(id) + " already taken");
        return false;
    }
    return true;
}

// The automatic-ID loaders: a free ID is handed out (it becomes the last ID) and loaded with.
// A load that created nothing answers 0, not an ID that names no sound.
template <class Load>
int LoadAtFreeId(const std::string& noFreeIdMessage, Load load) {
    const int id = FindFreeSoundId();
    if (id == 0) {
        Report(noFreeIdMessage);
        return 0;
    }
    g_lastSoundId = id;
    load(id);
    return g_sounds[id] ? id : 0;
}

} // namespace

// ---- table ----

cSoundFile* GetSoundFile(int id) {
    if (!InRange(id)) {
        Report("Could not get sound file " + RangeText());
        return nullptr;
    }
    return g_sounds[id].get();
}

cSoundFile* FindSoundFile(int id) {
    return InRange(id) ? g_sounds[id].get() : nullptr;
}

int FindFreeSoundId() {
    int id = g_lastSoundId + 1;
    if (id > kMaxSoundId) id = 1;
    // The last ID handed out is never given again by the search.
    for (int tries = 0; tries < kMaxSoundId; ++tries) {
        if (id == g_lastSoundId) return 0;
        if (!g_sounds[id]) return id;
        id = id == kMaxSoundId ? 1 : id + 1;
    }
    return 0;
}

int GetLastSoundId() {
    return g_lastSoundId;
}

// ---- WAV ----

const char* ReadWavFromMemory(const unsigned char* bytes, std::size_t size, cSoundFile& sound) {
    MemorySource source(bytes, size);
    return ReadWav(source, sound);
}

void AddSoundFileAt(int id, const char* rawName) {
    const std::string name = WithSlashes(rawName);
    const std::string prefix = "Could not add sound file " + name;
    if (!SlotFree(id, prefix)) return;
    const char* failure = nullptr;
    auto sound = std::make_unique<cSoundFile>();
    {
        cFile file;
        if (!file.OpenToRead(name.c_str())) {
            failure = " - Could not load file";
        } else {
            FileSource source(file);
            failure = ReadWav(source, *sound);
        }
    }
    if (failure) {
        Report(prefix + failure);
        return;
    }
    Store(id, std::move(sound), name);
}

int AddSoundFile(const char* rawName) {
    return LoadAtFreeId("Could not add sound file " + WithSlashes(rawName) + " - No free ID found",
                        [&](int id) { AddSoundFileAt(id, rawName); });
}

// ---- OGG ----

ov_callbacks OggFileCallbacks() {
    return ov_callbacks{&OggFileRead, &OggFileSeek, &OggFileClose, &OggFileTell};
}

ov_callbacks OggMemoryCallbacks() {
    return ov_callbacks{&OggMemoryRead, &OggMemorySeek, &OggMemoryClose, &OggMemoryTell};
}

const char* DecodeOggFromMemory(const unsigned char* bytes, std::uint32_t size, cSoundFile& sound) {
    OggMemoryStream stream;
    stream.length = size;
    stream.data = bytes;
    OggVorbis_File decoder;
    if (ov_open_callbacks(&stream, &decoder, nullptr, 0, OggMemoryCallbacks()) != 0)
        return "Failed to read OGG data";
    if (!DecodeOggSound(sound, decoder)) return "Failed to read OGG data";
    return nullptr;
}

void AddOggSoundFileAt(int id, const char* rawName) {
    const std::string name = WithSlashes(rawName);
    if (!SlotFree(id, "Could not add OGG sound file " + name)) return;
    auto sound = std::make_unique<cSoundFile>();
    const char* failure = nullptr;
    {
        cFile file;
        if (!file.OpenToRead(name.c_str())) {
            failure = "Failed to open OGG file: %s";
        } else {
            OggVorbis_File decoder;
            // ov_open_callbacks closes nothing on failure; the file closes with its object.
            if (ov_open_callbacks(&file, &decoder, nullptr, 0, OggFileCallbacks()) != 0 ||
                !DecodeOggSound(*sound, decoder))
                failure = "Failed to read OGG file: %s";
        }
    }
    if (failure) {
        ReportErrorF(failure, name.c_str());
        return;
    }
    Store(id, std::move(sound), name);
}

int AddOggSoundFile(const char* rawName) {
    return LoadAtFreeId("Could not add OGG sound file " + WithSlashes(rawName) + " - No free ID found",
                        [&](int id) { AddOggSoundFileAt(id, rawName); });
}

void AddOggSoundFromMemoryAt(int id, const unsigned char* bytes, std::uint32_t size) {
    if (!SlotFree(id, "Could not add OGG sound")) return;
    auto sound = std::make_unique<cSoundFile>();
    if (const char* failure = DecodeOggFromMemory(bytes, size, *sound)) {
        ReportError(failure);
        return;
    }
    Store(id, std::move(sound), "memory");
}

int AddOggSoundFromMemory(const unsigned char* bytes, std::uint32_t size) {
    return LoadAtFreeId("Could not add OGG sound - No free ID found",
                        [&](int id) { AddOggSoundFromMemoryAt(id, bytes, size); });
}

// ---- sound memory blocks ----

void AddSoundFromMemblock(int id, const unsigned char* bytes, std::uint32_t size, int) {
    if (!InRange(id)) {
        Report("Could not add sound file from memblock" + RangeText());
        return;
    }
    if (g_sounds[id]) {
        Report("Could not add sound file  - ID " + std::to_string(id) + " already taken");
        return;
    }
    // Blocks shorter than the header are refused by the commands before they get here.
    if (size < 12) {
        Report("Could not add sound file from memblock - not enough data");
        return;
    }
    auto sound = std::make_unique<cSoundFile>();
    WaveFormat& format = sound->format;
    format.formatTag = 1;
    format.channels = LoadLe16(bytes);
    format.bitsPerSample = LoadLe16(bytes + 2);
    format.samplesPerSecond = LoadLe32(bytes + 4);
    format.blockAlign = static_cast<std::uint16_t>((format.bitsPerSample / 8) * format.channels);
    format.avgBytesPerSecond = format.blockAlign * format.samplesPerSecond;
    format.extraSize = 0;
    const std::uint64_t needed = std::uint64_t(LoadLe32(bytes + 8)) * format.blockAlign;
    if (12 + needed > size) {
        Report("Could not add sound file from memblock - not enough data");
        return;
    }
    sound->size = static_cast<std::uint32_t>(needed);
    sound->data.reset(new unsigned char[needed ? needed : 1]);
    if (needed) std::memcpy(sound->data.get(), bytes + 12, needed);
    Store(id, std::move(sound), "Memblock");
}

// ---- delete and save ----

void DeleteSound(int id) {
    if (id < 0 || id > kMaxSoundId) {
        Report("Could not delete sound file " + std::to_string(id) + RangeText());
        return;
    }
    // No voice may read the data once it is freed.
    StopSoundInstances(id);
    if (id == 0) {
        for (auto& sound : g_sounds) sound.reset();
    } else {
        g_sounds[id].reset();
    }
}

void SaveSoundFile(int id, const char* rawName) {
    const std::string name = WithSlashes(rawName);
    const std::string prefix = "Could not save sound file " + name;
    if (!InRange(id)) {
        Report(prefix + RangeText());
        return;
    }
    const cSoundFile* sound = g_sounds[id].get();
    if (!sound) {
        Report(prefix + " - ID " + std::to_string(id) + " does not exist");
        return;
    }
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    StoreLe32(header + 4, sound->size + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    StoreLe32(header + 16, 16);
    StoreLe16(header + 20, sound->format.formatTag);
    StoreLe16(header + 22, sound->format.channels);
    StoreLe32(header + 24, sound->format.samplesPerSecond);
    StoreLe32(header + 28, sound->format.avgBytesPerSecond);
    StoreLe16(header + 32, sound->format.blockAlign);
    StoreLe16(header + 34, sound->format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    StoreLe32(header + 40, sound->size);
    {
        cFile file;
        if (file.OpenToWrite(name.c_str())) {
            file.WriteData(reinterpret_cast<const char*>(header), sizeof header);
            if (sound->size) file.WriteData(reinterpret_cast<const char*>(sound->data.get()), sound->size);
            return;
        }
    }
    Report(prefix + " - Could not open file for writing");
}

} // namespace QEL
