// The OGG music commands: musics by ID in the music ID table, which owns them.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "foundation/memblock.h"
#include "media/music_ogg.h"

#include <cstdint>
#include <memory>

namespace QEL {

namespace {

// Created on first call and shared by every command here, by FindMusicOGG and by ResetMusicOGG;
// the table owns each music inserted into it.
IdTable<QELMusicOGG>& MusicTable() {
    static IdTable<QELMusicOGG> table(64);
    return table;
}

// The music of a script ID, or null after the command's message.
QELMusicOGG* MusicFor(int id, const char* action) {
    // The script ID is looked up as an unsigned key; when nothing is found the message names the
    // action, and the caller must then skip the call.
    QELMusicOGG* music = MusicTable().Find(static_cast<std::uint32_t>(id));
    if (!music) ReportErrorF("Failed to %s - music %d does not exist", action, id);
    return music;
}

// The ID checks shared by the loaders that take an ID: true when the ID may be loaded into.
bool CanLoadInto(int id) {
    // ID 0 is refused before any music is constructed, so a report that throws leaves nothing to
    // undo.
    if (id == 0) {
        ReportErrorF("Failed to load music %d, ID must be greater than 0", id);
        return false;
    }
    // An existing ID is refused rather than replaced, so the music that already holds it keeps
    // playing.
    if (MusicTable().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to load music %u - ID already exists", static_cast<std::uint32_t>(id));
        return false;
    }
    return true;
}

// The constructor already linked the music into the music list, so a failed load must still be
// destroyed: the unique_ptr does that on return, and its destructor unlinks and frees it. Only on
// success does the table take ownership through release.
void Keep(std::unique_ptr<QELMusicOGG> music, int loaded, std::uint32_t id) {
    if (loaded) MusicTable().Insert(music.release(), id);
}

} // namespace

QELMusicOGG* FindMusicOGG(std::uint32_t id) {
    return MusicTable().Find(id);
}

void ResetMusicOGG() {
    // Destroys every music in the table and empties it; automatic IDs then start again from the
    // beginning.
    MusicTable().DestroyWithItems();
}

void LOADMUSICOGG_0_L_S(int id, const char* file) {
    if (!CanLoadInto(id)) return;
    // Constructing may make the shared buffer and the manager on first use; Load reports its own
    // failure and returns 0.
    auto music = std::make_unique<QELMusicOGG>();
    const int loaded = music->Load(file);
    Keep(std::move(music), loaded, static_cast<std::uint32_t>(id));
}

int LOADMUSICOGG_L_S(const char* file) {
    // A result of 0 means every automatic ID is taken.
    const std::uint32_t id = MusicTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to load OGG music - No free IDs found");
        return 0;
    }
    // The found ID is free and nonzero, so the checks in the ID loader pass and only the load
    // itself can fail.
    LOADMUSICOGG_0_L_S(static_cast<int>(id), file);
    // A failed load leaves the ID unused, so 0 is answered instead of an ID that names no music.
    return MusicTable().Find(id) ? static_cast<int>(id) : 0;
}

void CREATEMUSICFROMOGGMEMBLOCK_0_L_L(int id, int memblockId) {
    // The memblock is checked before the ID, so a missing memblock is what gets reported when both
    // are wrong.
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create music %d from OGG memblock %d, memblock does not exist", id,
                     memblockId);
        return;
    }
    if (!CanLoadInto(id)) return;
    auto music = std::make_unique<QELMusicOGG>();
    const int loaded = music->LoadFromMemory(block->data, block->size);
    Keep(std::move(music), loaded, static_cast<std::uint32_t>(id));
}

int CREATEMUSICFROMOGGMEMBLOCK_L_L(int memblockId) {
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create music from OGG memblock %d, memblock does not exist", memblockId);
        return 0;
    }
    // No CanLoadInto here: FindFreeId only hands out a free, nonzero ID.
    const std::uint32_t id = MusicTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create OGG music from memblock - No free music IDs found");
        return 0;
    }
    auto music = std::make_unique<QELMusicOGG>();
    const int loaded = music->LoadFromMemory(block->data, block->size);
    Keep(std::move(music), loaded, id);
    return loaded ? static_cast<int>(id) : 0;
}

void DELETEMUSICOGG_0_L(int id) {
    // Erase takes the music out of the table, and delete runs its destructor, which stops it and
    // unlinks it from the music list. A missing ID gives no message.
    delete MusicTable().Erase(static_cast<std::uint32_t>(id));
}

void PLAYMUSICOGG_0_L(int id) {
    if (QELMusicOGG* music = MusicFor(id, "play music")) music->Play(0);
}

void PLAYMUSICOGG_0_L_L(int id, int loop) {
    if (QELMusicOGG* music = MusicFor(id, "play music")) music->Play(loop);
}

void PAUSEMUSICOGG_0_L(int id) {
    if (QELMusicOGG* music = MusicFor(id, "pause music")) music->Pause();
}

void RESUMEMUSICOGG_0_L(int id) {
    if (QELMusicOGG* music = MusicFor(id, "resume music")) music->Resume();
}

void STOPMUSICOGG_0_L(int id) {
    if (QELMusicOGG* music = MusicFor(id, "stop music")) music->Stop();
}

void SEEKMUSICOGG_0_L_F_L(int id, float seconds, int mode) {
    if (QELMusicOGG* music = MusicFor(id, "seek music")) music->Seek(seconds, mode);
}

void SETMUSICVOLUMEOGG_0_L_L(int id, int volume) {
    if (QELMusicOGG* music = MusicFor(id, "set music volume")) music->SetVolume(volume);
}

void SETMUSICSYSTEMVOLUMEOGG_0_L(int volume) {
    // The system volume belongs to the class, so no music ID is needed.
    QELMusicOGG::SetSystemVolume(volume);
}

void SETMUSICLOOPCOUNTOGG_0_L_L(int id, int count) {
    if (QELMusicOGG* music = MusicFor(id, "set music loop count")) music->SetLoopCount(count);
}

void SETMUSICLOOPTIMESOGG_0_L_F_F(int id, float start, float end) {
    if (QELMusicOGG* music = MusicFor(id, "set music loop time")) music->SetLoopTimes(start, end);
}

int GETMUSICEXISTSOGG_L_L(int id) {
    // Unlike the commands that go through MusicFor, a missing ID just answers 0 with no message.
    return MusicTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

int GETMUSICPLAYINGOGG_L_L(int id) {
    const QELMusicOGG* music = MusicFor(id, "get music playing");
    // IsPlaying reads an atomic flag without the music's lock, so this never waits on the
    // streaming thread.
    return music && music->IsPlaying() ? 1 : 0;
}

float GETMUSICPOSITIONOGG_F_L(int id) {
    const QELMusicOGG* music = MusicFor(id, "get music position");
    return music ? music->GetPosition() : 0.0f;
}

float GETMUSICDURATIONOGG_F_L(int id) {
    const QELMusicOGG* music = MusicFor(id, "get music duration");
    return music ? music->GetDuration() : 0.0f;
}

int GETMUSICLOOPCOUNTOGG_L_L(int id) {
    const QELMusicOGG* music = MusicFor(id, "get music loop count");
    // Answers the passes already played, not the count set with SETMUSICLOOPCOUNTOGG.
    return music ? music->GetPassesPlayed() : 0;
}

} // namespace QEL
