#pragma once
// cSpriteMgrEx: the one 2D draw list. It holds sprites, particle emitters, texts, edit boxes and
// 2D skeletons (not owned), updates its sprites once a frame and draws the visible items in two
// passes around the 3D depth: one radix sort by depth per pass, then runs of sprites that share
// shader, atlas root and normalised render state go out as one batch of quads and one draw call;
// every other item draws itself (DrawListKindHooks). Main thread only.
//
// Order of the list: non-sprite items first, newest first; then sprites by falling creation
// serial (newest first). Drawing walks the sorted entries from the deepest, so equal depths draw
// oldest sprite first and other kinds after the sprites.

#include "foundation/radix_sort.h"
#include "renderer/renderer.h"
#include "scene2d/sprite.h"

#include <cstdint>
#include <unordered_map>

namespace QEL {

enum DrawListKind : std::int32_t {
    kDrawListNone = 0,
    kDrawListSprite = 1,
    kDrawListParticles = 2,
    kDrawListText = 3,
    kDrawListEditBox = 4,
    kDrawListSkeleton2D = 5,
};

struct DrawListItem {
    std::int32_t kind = kDrawListNone;
    void* item = nullptr;
    DrawListItem* prev = nullptr;
    DrawListItem* next = nullptr;

    // The sprite's creation serial; all ones for other kinds.
    std::uint32_t GetSerialKey() const;
    // The item's depth, or false when its kind cannot tell (that item is skipped).
    bool GetDepth(std::int32_t* depth) const;
    cShader* GetShader() const;
    cImage* GetRootImage() const;
};

class cSpriteMgrEx {
public:
    // Batches never pass this many quads (a sprite still joins a batch of 12,000).
    static constexpr std::uint32_t kMaxBatchQuads = 12000;
    static constexpr std::uint32_t kMaxQuadCapacity = 15000;

    cSpriteMgrEx() = default;
    cSpriteMgrEx(const cSpriteMgrEx&) = delete;
    cSpriteMgrEx& operator=(const cSpriteMgrEx&) = delete;
    virtual ~cSpriteMgrEx();

    void AddSprite(cSprite* sprite) { AddObject(kDrawListSprite, sprite); }
    void AddParticles(void* emitter) { AddObject(kDrawListParticles, emitter); }
    void AddText(void* text) { AddObject(kDrawListText, text); }
    void AddEditBox(void* editBox) { AddObject(kDrawListEditBox, editBox); }
    void AddSkeleton2D(void* skeleton) { AddObject(kDrawListSkeleton2D, skeleton); }
    // Unlinks every item of the object (it may have been listed more than once).
    void RemoveSprite(cSprite* sprite) { RemoveObject(kDrawListSprite, sprite); }
    void RemoveParticles(void* emitter) { RemoveObject(kDrawListParticles, emitter); }
    void RemoveText(void* text) { RemoveObject(kDrawListText, text); }
    void RemoveEditBox(void* editBox) { RemoveObject(kDrawListEditBox, editBox); }
    void RemoveSkeleton2D(void* skeleton) { RemoveObject(kDrawListSkeleton2D, skeleton); }
    // Every sprite leaves the list; the batch arrays and renderer objects are dropped.
    void RemoveAllSprites();
    // Every item leaves the list; arrays and renderer objects are freed.
    void Clear();

    // Recounts the managed sprites and updates each.
    virtual void Update(float dt);
    // Pass 1: items of depth up to limit (front); pass 2: items deeper than limit (back); any
    // other pass: every item. Pass 2 (and any but 1) restarts the statistics.
    void DrawAll(std::int32_t limit, int pass);
    // Outlines of body-less sprites' main shapes (physics debug drawing).
    void DrawDebugShapes();

    bool Contains(const void* object) const;
    DrawListItem* GetHead() const { return head_; }
    std::uint32_t GetManagedCount() const { return managedCount_; }
    std::uint32_t GetDrawnCount() const { return drawnCount_; }
    std::uint32_t GetDrawCalls() const { return drawCalls_; }
    std::uint32_t GetSortedCount() const { return sortedCount_; }
    std::uint32_t GetQuadCapacity() const { return quadCapacity_; }
    std::uint32_t GetSortCapacity() const { return sortCapacity_; }

private:
    // The list in order as a dense array, remade after the list changed: the per-frame walks
    // read it instead of chasing list links through memory.
    struct OrderEntry {
        std::int32_t kind;
        void* item;
    };

    void AddObject(std::int32_t kind, void* object);
    void RemoveObject(std::int32_t kind, void* object);
    void Unlink(DrawListItem* entry);
    void FreeArrays();
    bool TakesPart(const OrderEntry& entry, std::int32_t limit, int pass, std::int32_t* depth) const;
    void Flush(Renderer* renderer);
    void RefreshOrder();
    void WriteEntry(SortRecord* record, std::uint32_t orderIndex, std::int32_t depth) const;

    VertexHandle vertexObject_ = nullptr;
    PipelineRef pipeline_ = nullptr;
    ShaderBindingData binding_ = nullptr;
    SpriteVertex* quads_ = nullptr;
    std::uint16_t* indices_ = nullptr;
    std::uint32_t quadCapacity_ = 0;
    std::uint32_t sortCapacity_ = 0;
    std::uint32_t quadShrinkCount_ = 0;
    std::uint32_t sortShrinkCount_ = 0;
    DrawListItem* head_ = nullptr;
    DrawListItem* tail_ = nullptr;
    // Every entry by its object, so that removing or finding one object does not walk the list
    // (deleting many sprites one by one stays linear overall).
    std::unordered_multimap<const void*, DrawListItem*> entriesByObject_;
    OrderEntry* order_ = nullptr;
    std::uint32_t orderCount_ = 0;
    std::uint32_t orderCapacity_ = 0;
    bool orderDirty_ = true;
    SortRecord* sortEntries_ = nullptr;
    SortRecord* sortScratch_ = nullptr;
    std::uint32_t managedCount_ = 0;
    std::uint32_t drawnCount_ = 0;
    std::uint32_t drawCalls_ = 0;
    std::uint32_t sortedCount_ = 0;

    SpriteDrawContext drawContext_;
    // The batch being built.
    cShader* batchShader_ = nullptr;
    cImage* batchRoot_ = nullptr;
    std::uint32_t batchKey_ = 0xFFFFFFFFu;
    RenderState batchState_;
    VertexLayout batchLayout_;
    TextureSource* batchStage_[1] = {nullptr};
    std::uint32_t batchQuads_ = 0;
};

// The engine's draw list.
cSpriteMgrEx& SpriteManager();

} // namespace QEL

namespace QEL {

// What the engine's frame, reset and shutdown ask of the sprites (sprite_frame.cpp).
// The image hook that clears a deleted image from the sprites that show it.
void InstallSpriteImageHooks();
// The display area in the clear colour: one screen-fixed opaque sprite, made on first use and
// kept for the process, drawn at once.
void DrawClearColorSprite(float red, float green, float blue);
// Master reset: every sprite, then every image, deleted; the draw list emptied.
void DeleteSpritesAndImages();
// Shutdown, while the renderer still exists: the draw list emptied and the sprites' shared
// renderer objects freed.
void SpriteCleanUp();

} // namespace QEL
