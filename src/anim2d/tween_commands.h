#pragma once
// The command layer over tweens, one function per command family with the kind as an argument,
// so that each script command is one call and a new kind only adds its row to the kind table.
// Main thread.

#include <cstdint>

namespace QEL {

class Tween;

struct TweenKindInfo {
    const char* word;        // in play, clear and property messages
    const char* createWord;  // in creation messages ("text char" for char tweens)
    const char* clearWord;   // in the clear command's missing-ID message
    const char* article;     // "a" or "an" before the word in wrong-kind messages
    const char* targetWord;  // the target table's word in chain messages; null for custom
    const char* playMissing; // the play messages: tween missing, wrong kind, target missing
    const char* playWrongKind;
    const char* playNoTarget;
    // The kind's tween made with every record cleared; null while the kind is not built.
    Tween* (*make)(float duration);
    // The target of a script ID, silently null when missing; null for custom tweens.
    void* (*findTarget)(int id);
};

// Kinds 1 to 6; the object and camera rows (4 and 5) have no make and no lookup until their
// family fills them in.
TweenKindInfo& GetTweenKindInfo(int kind);

void CreateTweenWithId(int kind, int id, float duration);
int CreateTweenWithFreeId(int kind, float duration);
void ClearTweenOfKind(int kind, int id);

// Play, stop, pause, resume and update-one: the sub index is the char index for char tweens and
// -1 for the others; the target ID is ignored for custom tweens.
void PlayTweenOfKind(int kind, int tweenId, int targetId, int subIndex, float delay);
void StopTweenOfKind(int kind, int tweenId, int targetId, int subIndex);
void PauseTweenOfKind(int kind, int tweenId, int targetId, int subIndex, bool pause);
void UpdateTweenOfKind(int kind, int tweenId, int targetId, int subIndex, float step);
int TweenOfKindExists(int kind, int id);
int TweenOfKindPlaying(int kind, int tweenId, int targetId, int subIndex);
float TweenOfKindTime(int kind, int tweenId, int targetId, int subIndex);
float TweenOfKindEndTime(int kind, int tweenId, int targetId, int subIndex);

void AddTweenOfKindToChain(int kind, int chainId, int tweenId, int targetId, int subIndex, float delay);

// The property commands' lookup: the tween under the ID when it is of the kind, or null after
// "Failed to set <word> tween <label> for ID ..."; a wrong-kind label, when given, replaces the
// label in the wrong-kind message.
Tween* TweenOfKindForSet(int kind, const char* label, int id, const char* wrongKindLabel = nullptr);

// One float or colour record of a kind K (with floats and colors arrays), stored unchecked.
template <class K>
void SetTweenFloatRecord(int kind, int record, const char* label, int id, float begin, float end, int mode) {
    if (Tween* tween = TweenOfKindForSet(kind, label, id))
        static_cast<K*>(tween)->floats[record] = {begin, end, mode};
}
template <class K>
void SetTweenColorRecord(int kind, int record, const char* label, int id, int begin, int end, int mode,
                         const char* wrongKindLabel = nullptr) {
    if (Tween* tween = TweenOfKindForSet(kind, label, id, wrongKindLabel))
        static_cast<K*>(tween)->colors[record] = {begin, end, mode};
}

} // namespace QEL
