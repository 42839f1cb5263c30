#pragma once
// The file music player: up to 49 music files by ID, played one at a time (or a range of IDs one
// after another) through one player that decodes with the platform's music decoder and feeds one
// mixer voice from a decode thread. When the voice has played a file's last chunk, the decode
// thread posts kAppMessageMusicPlayer with 0; the main loop hands it to HandleMusicPlayerEvents,
// which moves the range on. Everything but the decode thread runs on the main thread.

#include <cstdint>

namespace QEL {

inline constexpr int kMaxMusicFileId = 49;

// The main window's handler for kAppMessageMusicPlayer (param 0: the one table).
void HandleMusicPlayerEvents(intptr_t param);

// Master reset: stops the music, then frees every entry (range, loop and volume stay).
void ResetMusicFiles();
// Exit: the decode thread is joined and the voice destroyed (before the sound system goes).
void ShutdownMusicPlayer();

// For tests: whether the voice may be rendered without running dry (the decode thread has two
// chunks queued ahead or has reached the end), the player's volume in hundredths of a decibel
// (-10000 to 0), and whether the player was opened since ResetMusicPlayerOpenCount.
bool MusicPlayerAhead();
int GetMusicPlayerVolume();
int GetMusicPlayerOpenCount();

} // namespace QEL
