// Conversions between images and memory blocks: the image layout (width, height, bits per pixel,
// then RGBA rows from the top) and whole PNG files held in a block.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/le_bytes.h"
#include "foundation/memblock.h"
#include "scene2d/image.h"

#include <cstring>

namespace QEL {

namespace {

// The block layout's header is width at byte 0, height at 4 and bits per pixel at 8, each a
// little-endian 32-bit value. The pixels start at byte 12, four bytes each.
constexpr std::uint32_t kImageBlockHeader = 12;

// The image to fill under the ID: an existing normal image, or a new one in the table; null after
// the message for an atlas sub-image.
cImage* ImageToFill(std::uint32_t imageId, const char* subImageMessage) {
    // A found image whose parent is set is an atlas sub-image and is refused. Any other found
    // image is reused, so the caller's load replaces its pixels. A missing ID gets a new image,
    // inserted into the table before any pixels are loaded.
    cImage* image = ImageTable().Find(imageId);
    if (image && image->parent) {
        ReportError(subImageMessage);
        return nullptr;
    }
    if (image) return image;
    image = new cImage();
    image->id = imageId;
    ImageTable().Insert(image, imageId);
    return image;
}

// Searches the table for a free ID no higher than the automatic limit. A result of 0 means none
// was found; the message is reported here and each caller then answers 0.
std::uint32_t FreeId(IdTableBase& table, const char* message) {
    std::uint32_t id = table.FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) ReportError(message);
    return id;
}

} // namespace

void CREATEIMAGEFROMMEMBLOCK_0_L_L(int imageId, int memblockId) {
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create image %d from memblock %d, memblock does not exist", imageId,
                     memblockId);
        return;
    }
    if (block->size < kImageBlockHeader) {
        ReportErrorF("Failed to create image %d from memblock %d, memblock is too small to hold an image",
                     imageId, memblockId);
        return;
    }
    // Width and height are read as signed values, so a stored value with the top bit set
    // (0x80000000 or above) comes out negative and is refused below.
    const auto width = static_cast<std::int32_t>(LoadLe32(block->data));
    const auto height = static_cast<std::int32_t>(LoadLe32(block->data + 4));
    if (width <= 0 || height <= 0) {
        ReportError("Failed to create image from memblock, width and height must be greater than 0");
        return;
    }
    // Sizes in 64 bits: the block must hold every pixel it claims.
    const std::uint64_t needed = kImageBlockHeader + std::uint64_t(width) * std::uint64_t(height) * 4;
    // For example, a 2x2 image needs 12 + 2 * 2 * 4 = 28 bytes, so a 27-byte block is refused.
    if (needed > block->size) {
        ReportErrorF("Failed to create image %d from memblock %d, memblock is too small for a %dx%d image",
                     imageId, memblockId, width, height);
        return;
    }
    // Every check on the block runs before the image is looked up or created, so a refused block
    // leaves the image table as it was.
    cImage* image =
        ImageToFill(static_cast<std::uint32_t>(imageId),
                    "Failed to create image from memblock, image ID is being used as a sub image");
    if (!image) return;
    image->LoadFromData(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        block->data + kImageBlockHeader, 0);
}

int CREATEIMAGEFROMMEMBLOCK_L_L(int memblockId) {
    std::uint32_t id = FreeId(ImageTable(), "Failed to create image from memblock - No free IDs found");
    if (id == 0) return 0;
    CREATEIMAGEFROMMEMBLOCK_0_L_L(static_cast<int>(id), memblockId);
    // A refused block answers 0 rather than an ID that names no image.
    return ImageTable().Find(id) ? static_cast<int>(id) : 0;
}

// Only the block's existence is checked here. The whole block, at its full size, goes to the PNG
// decoder, which alone judges the contents.
void CREATEIMAGEFROMPNGMEMBLOCK_0_L_L(int imageId, int memblockId) {
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create image %d from PNG memblock %d, memblock does not exist", imageId,
                     memblockId);
        return;
    }
    cImage* image =
        ImageToFill(static_cast<std::uint32_t>(imageId),
                    "Failed to create image from PNG memblock, image ID is being used as a sub image");
    if (!image) return;
    image->LoadPngFromMemory(block->data, block->size, nullptr, 0, false);
}

int CREATEIMAGEFROMPNGMEMBLOCK_L_L(int memblockId) {
    std::uint32_t id = FreeId(ImageTable(), "Failed to create image from PNG memblock - No free IDs found");
    if (id == 0) return 0;
    CREATEIMAGEFROMPNGMEMBLOCK_0_L_L(static_cast<int>(id), memblockId);
    // Answers the ID when the table holds an image under it after the call, else 0.
    return ImageTable().Find(id) ? static_cast<int>(id) : 0;
}

void CREATEMEMBLOCKFROMIMAGE_0_L_L(int memblockId, int imageId) {
    // An existing memblock under the ID is refused, never replaced.
    if (FindMemblock(static_cast<std::uint32_t>(memblockId))) {
        ReportErrorF("Failed to create memblock %d from image %d, memblock already exists", memblockId,
                     imageId);
        return;
    }
    const cImage* image = ImageTable().Find(static_cast<std::uint32_t>(imageId));
    if (!image) {
        ReportErrorF("Failed to create memblock %d from image %d, image does not exist", memblockId, imageId);
        return;
    }
    if (image->parent) {
        ReportErrorF("Failed to create memblock from image %d, atlas sub images are not supported", imageId);
        return;
    }
    std::uint8_t* pixels = nullptr;
    // The read-back buffer is new[]-allocated and owned here. It is freed on both the failure path
    // and the success path.
    const std::int32_t bytes = image->GetRawData(&pixels);
    // The read-back is below 2 GiB, so the whole block always fits a block's 32-bit size.
    const std::uint32_t total = kImageBlockHeader + static_cast<std::uint32_t>(bytes > 0 ? bytes : 0);
    // A buffer can come back even with a byte count of 0 or less, so it is freed before the error
    // is reported.
    if (bytes <= 0 || !pixels) {
        delete[] pixels;
        ReportErrorF("Failed to create memblock %d from image %d, failed to get image data", memblockId,
                     imageId);
        return;
    }
    const auto key = static_cast<std::uint32_t>(memblockId);
    auto* block = new cMemblock(key, total);
    // The header mirrors what CREATEIMAGEFROMMEMBLOCK reads, with bits per pixel always 32. For
    // example, a 3x2 image gives 24 pixel bytes and a 36-byte block.
    StoreLe32(block->data, image->width);
    StoreLe32(block->data + 4, image->height);
    StoreLe32(block->data + 8, 32);
    std::memcpy(block->data + kImageBlockHeader, pixels, static_cast<std::size_t>(bytes));
    delete[] pixels;
    // The block is inserted last, so none of the failure paths leaves a block under the key.
    GetMemblockTable().Insert(block, key);
}

int CREATEMEMBLOCKFROMIMAGE_L_L(int imageId) {
    std::uint32_t id = FreeId(GetMemblockTable(), "Failed to create memblock from image - No free IDs found");
    if (id == 0) return 0;
    CREATEMEMBLOCKFROMIMAGE_0_L_L(static_cast<int>(id), imageId);
    // Answers the new ID only if a block now exists under it; a refused image gives 0.
    return FindMemblock(id) ? static_cast<int>(id) : 0;
}

} // namespace QEL
