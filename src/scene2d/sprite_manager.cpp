/*
 * Keeps the engine's 2D draw list and turns it into draw calls. Entries live in a doubly linked
 * list plus a multimap keyed by object; any add or unlink sets orderDirty_, and RefreshOrder then
 * copies the list into the dense order_ array that Update and DrawAll walk. DrawAll picks the
 * items of a pass with TakesPart and writes depth keys, with tagged sprite pointers or order
 * indices, into sort records. It radix-sorts them and walks from the deepest, gathering batchable
 * sprites into quads_ until shader, root image or state key changes, when Flush draws them. Array
 * sizes follow the need, growing at once and shrinking after many underused calls.
 */
#include "scene2d/sprite_manager.h"

#include "renderer/shader.h"
#include "scene2d/image.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

// Bits 9 to 16 mean nothing without the depth test, bits 0 to 8 nothing without blending.
std::uint32_t NormalisedStateKey(std::uint32_t word) {
    // Clearing the meaningless bits lets two sprites that differ only there get the same key, so
    // they can share one batch: a blended sprite without depth test keeps bits 0 to 8 and loses
    // bits 9 to 16.
    if (!(word & kRenderDepthTest)) word &= ~0x1FE00u;
    if (!(word & kRenderBlend)) word &= ~0x1FFu;
    return word;
}

// Sprites with extra images, a scissor or their own uniform reads need a draw state of their own,
// so DrawAll flushes the pending batch and lets them draw themselves.
bool CanBatch(const cSprite* sprite) {
    return !sprite->HasAdditionalImages() && !(sprite->flags & kSpriteScissorOn) &&
           !sprite->ReadsSpriteUniforms();
}

// Sprite pointers are at least 8-byte aligned (the static_assert below), so their three low bits
// are free for a tag; order indices are shifted left by 3, leaving those bits zero, so low bits
// equal to 1 mean a sprite and anything else an index.
constexpr std::uintptr_t kTagMask = 7;
constexpr std::uintptr_t kSpriteTag = 1;
// How many entries ahead the walks over order_ and over the sorted records prefetch.
constexpr std::uint32_t kPrefetchAhead = 16;
static_assert(alignof(cSprite) >= 8);

// Flipping the sign bit makes the unsigned key order the signed depth order.
std::uint32_t DepthKey(std::int32_t depth) {
    // Example: depth -1 gives 0x7FFFFFFF, depth 0 gives 0x80000000 and the lowest int gives 0, so
    // ascending keys are ascending depths.
    return static_cast<std::uint32_t>(depth) ^ 0x80000000u;
}

} // namespace

// Built on the first call and destroyed at program exit, when its destructor clears the list.
cSpriteMgrEx& SpriteManager() {
    static cSpriteMgrEx manager;
    return manager;
}

// ---- items ------------------------------------------------------------------------------------------

std::uint32_t DrawListItem::GetSerialKey() const {
    // Non-sprites get the largest key, so AddObject's serial walk always steps past them and
    // sprites stay behind them.
    return kind == kDrawListSprite ? static_cast<const cSprite*>(item)->creationSerial : 0xFFFFFFFFu;
}

bool DrawListItem::GetDepth(std::int32_t* depth) const {
    if (kind == kDrawListSprite) {
        *depth = static_cast<const cSprite*>(item)->depth;
        return true;
    }
    // Other kinds ask their kind's hook; a kind without getDepth returns false and leaves *depth
    // untouched.
    const DrawListKindHooks& hooks = GetDrawListKindHooks(kind);
    if (!hooks.getDepth) return false;
    *depth = hooks.getDepth(item);
    return true;
}

cShader* DrawListItem::GetShader() const {
    if (kind == kDrawListSprite) return static_cast<const cSprite*>(item)->shader;
    // Particles and text draw with the default texture-colour shader; edit boxes and skeletons
    // report none.
    if (kind == kDrawListParticles || kind == kDrawListText) return GetDefaultShaders().texColor;
    return nullptr;
}

cImage* DrawListItem::GetRootImage() const {
    if (kind != kDrawListSprite) return nullptr;
    cImage* image = static_cast<const cSprite*>(item)->image;
    // A sprite without an image has no root; batching compares roots so sprites on one atlas share
    // a texture.
    return image ? image->GetRoot() : nullptr;
}

// ---- the list -----------------------------------------------------------------------------------

cSpriteMgrEx::~cSpriteMgrEx() {
    Clear();
}

// Null objects and the none kind are ignored. The same object may be added more than once; each
// call makes a separate entry, and a sprite's drawListItems counts the entries pointing at it.
void cSpriteMgrEx::AddObject(std::int32_t kind, void* object) {
    if (!object || kind == kDrawListNone) return;
    auto* entry = new DrawListItem();
    entry->kind = kind;
    entry->item = object;
    entriesByObject_.emplace(object, entry);
    orderDirty_ = true;
    if (kind == kDrawListSprite) ++static_cast<cSprite*>(object)->drawListItems;
    // Non-sprites go to the head, so the newest non-sprite comes first.
    if (kind != kDrawListSprite) {
        entry->next = head_;
        if (head_) head_->prev = entry;
        head_ = entry;
        if (!tail_) tail_ = entry;
        return;
    }
    // The walk passes every entry whose key is at least this one: all non-sprites and every sprite
    // with an equal or higher serial. Example: head text, 9, 5; adding 7 stops at 5 and links 7
    // between 9 and 5, while a second 9 lands after the first 9.
    const std::uint32_t serial = entry->GetSerialKey();
    DrawListItem* before = head_;
    while (before && before->GetSerialKey() >= serial) before = before->next;
    // No smaller serial found, or an empty list: the entry becomes the tail.
    if (!before) {
        entry->prev = tail_;
        if (tail_) tail_->next = entry;
        tail_ = entry;
        if (!head_) head_ = entry;
        return;
    }
    entry->next = before;
    entry->prev = before->prev;
    if (before->prev) {
        before->prev->next = entry;
    } else {
        head_ = entry;
    }
    before->prev = entry;
}

// Erases only this entry's multimap pair, since the object may have other entries, then unlinks
// it, moving head_ or tail_ when it sat at an end, and frees it; callers must not touch entry
// afterwards.
void cSpriteMgrEx::Unlink(DrawListItem* entry) {
    orderDirty_ = true;
    auto range = entriesByObject_.equal_range(entry->item);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == entry) {
            entriesByObject_.erase(it);
            break;
        }
    }
    if (entry->kind == kDrawListSprite) --static_cast<cSprite*>(entry->item)->drawListItems;
    if (entry->prev) {
        entry->prev->next = entry->next;
    } else {
        head_ = entry->next;
    }
    if (entry->next) {
        entry->next->prev = entry->prev;
    } else {
        tail_ = entry->prev;
    }
    delete entry;
}

// Each round looks the object up again because Unlink invalidated the previous range; entries of
// the same object under another kind stay.
void cSpriteMgrEx::RemoveObject(std::int32_t kind, void* object) {
    if (!object) return;
    // Every item of the object goes: one left behind would point at a destroyed object.
    for (;;) {
        auto range = entriesByObject_.equal_range(object);
        auto it = range.first;
        while (it != range.second && it->second->kind != kind) ++it;
        if (it == range.second) return;
        Unlink(it->second);
    }
}

// True for an entry of any kind.
bool cSpriteMgrEx::Contains(const void* object) const {
    return entriesByObject_.find(object) != entriesByObject_.end();
}

// Zeroed capacities make the next DrawAll allocate again, and a null vertexObject_ makes it create
// the vertex object again. Renderer objects are released only while a renderer is active; without
// one the handles are just dropped.
void cSpriteMgrEx::FreeArrays() {
    delete[] sortEntries_;
    delete[] sortScratch_;
    delete[] quads_;
    delete[] indices_;
    sortEntries_ = sortScratch_ = nullptr;
    quads_ = nullptr;
    indices_ = nullptr;
    quadCapacity_ = sortCapacity_ = 0;
    quadShrinkCount_ = sortShrinkCount_ = 0;
    if (Renderer* renderer = ActiveRenderer()) {
        if (vertexObject_) renderer->DeleteVertices(vertexObject_);
        if (pipeline_) renderer->ReleasePipeline(pipeline_);
        if (binding_) renderer->DeleteShaderBindingData(binding_);
    }
    vertexObject_ = nullptr;
    pipeline_ = nullptr;
    binding_ = nullptr;
}

void cSpriteMgrEx::RemoveAllSprites() {
    // next is read before Unlink frees the entry; non-sprite items stay linked.
    for (DrawListItem* entry = head_; entry;) {
        DrawListItem* next = entry->next;
        if (entry->kind == kDrawListSprite) Unlink(entry);
        entry = next;
    }
    FreeArrays();
}

// Also frees order_, which RemoveAllSprites keeps for the items that remain.
void cSpriteMgrEx::Clear() {
    while (head_) Unlink(head_);
    FreeArrays();
    delete[] order_;
    order_ = nullptr;
    orderCount_ = orderCapacity_ = 0;
}

// Rebuilt only after AddObject or Unlink set orderDirty_. Capacity grows to 1.5 times the count,
// at least 16, and never shrinks: 20 items give 30 slots. An empty list leaves orderCount_ at 0.
void cSpriteMgrEx::RefreshOrder() {
    if (!orderDirty_) return;
    orderDirty_ = false;
    std::uint32_t count = 0;
    for (const DrawListItem* entry = head_; entry; entry = entry->next) ++count;
    if (count > orderCapacity_) {
        delete[] order_;
        orderCapacity_ = std::max(count + count / 2, 16u);
        order_ = new OrderEntry[orderCapacity_];
    }
    orderCount_ = 0;
    for (const DrawListItem* entry = head_; entry; entry = entry->next)
        order_[orderCount_++] = {entry->kind, entry->item};
}

void cSpriteMgrEx::Update(float dt) {
    // Counted per sprite entry, so a sprite listed twice counts, and may update, twice.
    managedCount_ = 0;
    RefreshOrder();
    for (std::uint32_t i = 0; i < orderCount_; ++i) {
        if (i + kPrefetchAhead < orderCount_) __builtin_prefetch(order_[i + kPrefetchAhead].item);
        if (order_[i].kind != kDrawListSprite) continue;
        ++managedCount_;
        auto* sprite = static_cast<cSprite*>(order_[i].item);
        // Most sprites neither follow a body nor play frames: nothing to call for them.
        if (!sprite->body && !sprite->lastContact && !(sprite->flags & kSpritePlaying)) continue;
        sprite->Update(dt);
    }
}

void cSpriteMgrEx::DrawDebugShapes() {
    // Without the hook there is no physics debug drawing and nothing is drawn.
    const SpritePhysicsHooks& hooks = GetSpritePhysicsHooks();
    if (!hooks.drawDebugShape) return;
    for (DrawListItem* entry = head_; entry; entry = entry->next) {
        if (entry->kind != kDrawListSprite) continue;
        auto* sprite = static_cast<cSprite*>(entry->item);
        if ((sprite->flags & kSpriteVisible) && sprite->mainShape && !sprite->body)
            hooks.drawDebugShape(sprite);
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

bool cSpriteMgrEx::TakesPart(const OrderEntry& entry, std::int32_t limit, int pass,
                             std::int32_t* outDepth) const {
    // The depth is written out before the pass and visibility tests. With limit 100, depth 100
    // takes part in pass 1, 101 in pass 2 and both in pass 0. Non-sprites skip the visibility and
    // on-screen tests.
    std::int32_t depth = 0;
    if (entry.kind == kDrawListSprite) {
        depth = static_cast<const cSprite*>(entry.item)->depth;
    } else {
        const DrawListKindHooks& hooks = GetDrawListKindHooks(entry.kind);
        if (!hooks.getDepth) return false;
        depth = hooks.getDepth(entry.item);
    }
    *outDepth = depth;
    if (pass == 1 && depth > limit) return false;
    if (pass == 2 && depth <= limit) return false;
    if (entry.kind != kDrawListSprite) return true;
    const auto* sprite = static_cast<const cSprite*>(entry.item);
    return (sprite->flags & kSpriteVisible) && sprite->IsOnScreen(drawContext_);
}

// A sort entry carries a sprite itself (tagged in its low bits), so that drawing reaches it
// without another lookup; other kinds carry their place in the order array (shifted past the tag).
void cSpriteMgrEx::WriteEntry(SortRecord* record, std::uint32_t orderIndex, std::int32_t depth) const {
    // Example: order index 5 gives payload 40, and DrawAll gets 5 back with payload >> 3.
    record->key = DepthKey(depth);
    const OrderEntry& entry = order_[orderIndex];
    record->payload = entry.kind == kDrawListSprite
                          ? reinterpret_cast<std::uintptr_t>(entry.item) | kSpriteTag
                          : std::uintptr_t(orderIndex) << 3;
}

void cSpriteMgrEx::DrawAll(std::int32_t limit, int pass) {
    // Pass 1 adds to the counts left by the call before, so drawing pass 2 and then pass 1 sums
    // both into one frame's statistics.
    if (pass != 1) drawnCount_ = drawCalls_ = sortedCount_ = 0;
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    drawContext_ = SpriteDrawContext::Current();

    // One walk counts the items that take part and, while the sort array has room, writes their
    // entries; only an array made anew below needs a second walk.
    RefreshOrder();
    std::uint32_t n = 0, s = 0;
    for (std::uint32_t i = 0; i < orderCount_; ++i) {
        if (i + kPrefetchAhead < orderCount_) __builtin_prefetch(order_[i + kPrefetchAhead].item);
        std::int32_t depth = 0;
        if (!TakesPart(order_[i], limit, pass, &depth)) continue;
        // Entries are written only while they fit; n keeps counting past the capacity so the
        // growth below knows the full need.
        if (n < sortCapacity_) WriteEntry(sortEntries_ + n, i, depth);
        ++n;
        if (order_[i].kind == kDrawListSprite) ++s;
    }
    // Nothing to draw: arrays keep their size and the shrink counters stay.
    if (n == 0) return;

    bool refill = false;
    // The counter counts calls that used under half the capacity, not necessarily in a row; after
    // 101 of them the arrays are remade at 1.5 times the current need. Growth works the same way:
    // 10 entries against capacity 0 make 15.
    if (2 * n < sortCapacity_) ++sortShrinkCount_;
    if (n > sortCapacity_ || sortShrinkCount_ > 100) {
        sortShrinkCount_ = 0;
        sortCapacity_ = n + n / 2;
        delete[] sortEntries_;
        delete[] sortScratch_;
        sortEntries_ = new SortRecord[sortCapacity_];
        sortScratch_ = new SortRecord[sortCapacity_];
        refill = true;
    }
    if (2 * s < quadCapacity_) ++quadShrinkCount_;
    // Quad capacity stops at kMaxQuadCapacity: 15,000 quads are 60,000 vertices, within the 16-bit
    // index range. Past it the batch loop splits runs at quadCapacity_. A need of zero still
    // allocates one quad.
    if ((s > quadCapacity_ && quadCapacity_ < kMaxQuadCapacity) || quadShrinkCount_ > 101) {
        quadShrinkCount_ = 0;
        quadCapacity_ = std::min(s + s / 2, kMaxQuadCapacity);
        if (quadCapacity_ == 0) quadCapacity_ = 1;
        delete[] quads_;
        delete[] indices_;
        // Four vertices and six indices (two triangles) per quad; the index pattern is fixed, so
        // it is filled and uploaded once per reallocation, not per batch.
        quads_ = new SpriteVertex[std::size_t(quadCapacity_) * 4];
        indices_ = new std::uint16_t[std::size_t(quadCapacity_) * 6];
        FillQuadIndices(indices_, quadCapacity_);
        // The vertex object is made once and kept across reallocations.
        if (!vertexObject_) renderer->CreateVertices(sizeof(SpriteVertex), &vertexObject_);
        if (vertexObject_) renderer->SetIndices(vertexObject_, indices_, quadCapacity_ * 6);
    }

    // Without reallocation the first walk wrote every entry, since n fitted the capacity; fresh
    // arrays lack those writes, so a second walk fills them.
    std::uint32_t j = n;
    if (refill) {
        j = 0;
        for (std::uint32_t i = 0; i < orderCount_ && j < n; ++i) {
            std::int32_t depth = 0;
            if (TakesPart(order_[i], limit, pass, &depth)) WriteEntry(sortEntries_ + j++, i, depth);
        }
    }
    sortedCount_ += j;
    // Keys ascend with depth, so the walk below, from the last record, draws the deepest first.
    RadixSortByKey(sortEntries_, j, sortScratch_);

    batchShader_ = nullptr;
    batchRoot_ = nullptr;
    batchKey_ = 0xFFFFFFFFu;
    batchQuads_ = 0;
    for (std::uint32_t i = j; i-- > 0;) {
        // The sorted order visits sprites all over memory: fetch a few entries ahead.
        if (i >= kPrefetchAhead && (sortEntries_[i - kPrefetchAhead].payload & kTagMask) == kSpriteTag) {
            const auto* ahead =
                reinterpret_cast<const char*>(sortEntries_[i - kPrefetchAhead].payload & ~kTagMask);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + 128);
        }
        const std::uintptr_t payload = sortEntries_[i].payload;
        // A non-sprite item: the pending batch goes out first so it draws behind this item,
        // keeping depth order.
        if ((payload & kTagMask) != kSpriteTag) {
            const OrderEntry& entry = order_[payload >> 3];
            if (batchQuads_ > 0) Flush(renderer);
            const DrawListKindHooks& hooks = GetDrawListKindHooks(entry.kind);
            if (hooks.draw) hooks.draw(entry.item);
            continue;
        }
        auto* sprite = reinterpret_cast<cSprite*>(payload & ~kTagMask);
        if (!CanBatch(sprite)) {
            if (batchQuads_ > 0) Flush(renderer);
            sprite->Draw();
            continue;
        }
        cShader* shader = sprite->shader;
        // A sprite without a shader is skipped and not counted.
        if (!shader) continue;
        cImage* root = sprite->image ? sprite->image->GetRoot() : nullptr;
        const std::uint32_t key = NormalisedStateKey(sprite->renderState.flags);
        // A new batch starts when shader, root image or state key differs, when the batch is
        // already past kMaxBatchQuads, or when quads_ is full.
        if (!(shader == batchShader_ && root == batchRoot_ && batchQuads_ <= kMaxBatchQuads &&
              key == batchKey_ && batchQuads_ < quadCapacity_)) {
            if (batchQuads_ > 0) Flush(renderer);
            batchStage_[0] = root;
            batchRoot_ = root;
            // The vertex layout depends only on the shader, so it is rebuilt just on a shader
            // change.
            if (batchShader_ != shader) {
                SetupSpriteVertexLayout(&batchLayout_, shader);
                batchLayout_.primitive = kPrimitiveTriangles;
            }
            batchShader_ = shader;
            // The first sprite's state serves the whole batch; later sprites may differ only in
            // bits that NormalisedStateKey clears.
            batchState_ = sprite->renderState;
            batchKey_ = key;
            batchQuads_ = 0;
        }
        sprite->FillQuadVertices(quads_ + std::size_t(batchQuads_) * 4, drawContext_);
        ++batchQuads_;
    }
    // The last run goes out here.
    if (batchQuads_ > 0) Flush(renderer);
    drawContext_.AddPixelsToFrame();
}

void cSpriteMgrEx::Flush(Renderer* renderer) {
    // The quads and the draw call are counted even when binding fails below.
    drawnCount_ += batchQuads_;
    ++drawCalls_;
    // Without a root image no texture stage is bound.
    const TextureStageList stages{batchStage_, batchRoot_ ? 1u : 0u};
    // A refused pipeline or texture leaves nothing fit to draw the batch with.
    if (vertexObject_ &&
        renderer->BindPipeline(nullptr, batchShader_, &batchState_, &batchLayout_, &pipeline_) == 0 &&
        renderer->BindShaderConstants(nullptr, batchShader_, nullptr, nullptr, &stages, &binding_) == 0) {
        renderer->SetVertices(vertexObject_, quads_, batchQuads_ * 4);
        // Six indices per quad.
        renderer->DrawVertices(nullptr, vertexObject_, static_cast<int>(batchQuads_ * 6));
    }
    batchQuads_ = 0;
}

} // namespace QEL
