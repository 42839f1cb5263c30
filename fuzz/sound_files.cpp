// libFuzzer target: the WAV reader, the OGG decoder over memory and a sound memory block's
// header, each on arbitrary bytes (the first byte picks which); whatever loads is then played
// offline through the mixer.
#include "foundation/app_errors.h"
#include "media/sound_file.h"
#include "media/voice_mixer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* bytes = data + 1;
    const uint32_t count = static_cast<uint32_t>(size - 1);
    QEL::cSoundFile sound;
    switch (data[0] % 3) {
    case 0:
        if (QEL::ReadWavFromMemory(bytes, count, sound)) return 0;
        break;
    case 1:
        if (QEL::DecodeOggFromMemory(bytes, count, sound)) return 0;
        break;
    default:
        QEL::AddSoundFromMemblock(1, bytes, count, -1);
        QEL::DeleteSound(1);
        return 0;
    }
    QEL::VoiceMixer mixer;
    QEL::MixerVoice* voice = mixer.CreateVoice(sound.format);
    if (!voice) return 0;
    voice->Submit(sound.data.get(), sound.size);
    voice->SetFrequencyRatio(1.7f);
    voice->Start();
    std::vector<float> out(2 * 512);
    mixer.Render(out.data(), 512);
    mixer.DestroyVoice(voice);
    return 0;
}
