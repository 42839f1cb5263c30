// The image commands: creation by chosen or free ID, queries, sampling, masks, sub-image files,
// saving, resizing and the defaults new images take. Thin: the work is cImage's.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "renderer/renderer.h"
#include "scene2d/image.h"
#include "scene2d/image_load.h"

#include <memory>
#include <string>

namespace QEL {

namespace {

// Prints the ID as unsigned, so a negative ID in a message reads as its 32-bit pattern: -1 prints
// as 4294967295.
std::string Unsigned(int id) {
    return std::to_string(static_cast<std::uint32_t>(id));
}

// Prints the ID as given, sign included, for the messages that show it that way.
std::string Signed(int id) {
    return std::to_string(id);
}

void Report(const std::string& message) {
    ReportError(message.c_str());
}

// A null string from the caller becomes empty, so message building and the image calls never see
// null.
const char* Text(const char* text) {
    return text ? text : "";
}

const char* FileNameOf(const cImage* image) {
    return image->name.GetText();
}

// A free ID for an automatic form, or 0 after its message.
std::uint32_t FreeImageId(const char* message) {
    // Searches only up to the highest automatic ID; 0 means every ID in that range is taken, and
    // the message is reported before 0 is returned.
    std::uint32_t id = ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) ReportError(message);
    return id;
}

// Runs the image operation on a new image and enters it under the ID when it succeeds.
template <class Make>
bool CreateInto(int id, Make make) {
    // The ID is set before the operation runs, so the image already carries it while loading.
    auto image = std::make_unique<cImage>();
    image->id = static_cast<std::uint32_t>(id);
    // On failure the unique_ptr deletes the half-built image, so the table holds no failed one.
    if (!make(image.get())) return false;
    // The table takes ownership only after success; release hands the pointer over without freeing
    // it.
    ImageTable().Insert(image.release(), static_cast<std::uint32_t>(id));
    return true;
}

cImage* Find(int id) {
    return ImageTable().Find(static_cast<std::uint32_t>(id));
}

bool Unassigned(const cImage* image) {
    // An image counts as unassigned only when it is a root image (no parent), no sprite or text
    // uses it, and the default-font hook, when installed, does not claim it.
    if (image->parent) return false;
    if (image->spriteUsers && image->spriteUsers->GetCount() > 0) return false;
    if (image->textUsers && image->textUsers->GetCount() > 0) return false;
    const ImageUserHooks& hooks = GetImageUserHooks();
    // A missing hook counts as not the default font.
    return !(hooks.isDefaultFontImage && hooks.isDefaultFontImage(image));
}

// An automatic form: does the chosen-ID form's work under a free ID and returns the ID (0 when
// none was free, or, with onlyWhenMade, when no image was made under it).
template <class Work>
int WithFreeId(const std::string& noFreeMessage, bool onlyWhenMade, Work work) {
    std::uint32_t id = FreeImageId(noFreeMessage.c_str());
    if (id == 0) return 0;
    // The chosen-ID form reports its own errors and returns nothing, so success is checked by
    // looking the ID up afterwards.
    work(static_cast<int>(id));
    // Example: when the work under free ID 5 makes no image, Find(5) is null and onlyWhenMade
    // gives 0; without onlyWhenMade, 5 is returned whatever happened.
    return !onlyWhenMade || Find(static_cast<int>(id)) ? static_cast<int>(id) : 0;
}

int ToggleValue(int mode) {
    // Any nonzero mode, negative included, becomes 1; 7 and -2 both store 1.
    return mode == 0 ? 0 : 1;
}

} // namespace

// ---- loading ------------------------------------------------------------------------------------

void LOADIMAGE_0_L_S_L(int id, const char* fileName, int blackToTransparent) {
    const char* file = Text(fileName);
    // ID 0 is refused before the lookup; an existing image under the ID is not replaced, and its
    // file name goes into the message.
    if (id == 0) {
        Report(std::string("Failed to add image ") + file + " - image ID must be greater than 0");
        return;
    }
    if (cImage* existing = Find(id)) {
        Report(std::string("Failed to add image ") + file + " into image id " + Unsigned(id) +
               " - image already added with " + FileNameOf(existing));
        return;
    }
    // Any value above 0 turns black transparent; 0 and negatives keep black. A failed load leaves
    // the ID free.
    CreateInto(id, [&](cImage* image) { return image->Load(file, blackToTransparent > 0); });
}

void LOADIMAGE_0_L_S(int id, const char* fileName) {
    LOADIMAGE_0_L_S_L(id, fileName, 0);
}

int LOADIMAGE_L_S_L(const char* fileName, int blackToTransparent) {
    // The message is built up front because FreeImageId reports it itself when no ID is free; the
    // result is 0 unless the load entered an image.
    return WithFreeId(std::string("Failed to add image ") + Text(fileName) + " - no free image IDs found",
                      true, [&](int id) { LOADIMAGE_0_L_S_L(id, fileName, blackToTransparent); });
}

int LOADIMAGE_L_S(const char* fileName) {
    return LOADIMAGE_L_S_L(fileName, 0);
}

void LOADIMAGERESIZED_0_L_S_F_F_L(int id, const char* fileName, float scaleX, float scaleY, int cacheMode) {
    const char* file = Text(fileName);
    if (id == 0) {
        Report(std::string("Failed to load resized image ") + file + " - image ID must be greater than 0");
        return;
    }
    if (cImage* existing = Find(id)) {
        Report(std::string("Failed to load resized image ") + file + " into image id " + Unsigned(id) +
               " - image already loaded with " + FileNameOf(existing));
        return;
    }
    // Scales and cache mode pass through unchecked here; LoadImageResized refuses scales that are
    // not above 0.
    CreateInto(id, [&](cImage* image) { return image->LoadImageResized(file, scaleX, scaleY, cacheMode); });
}

int LOADIMAGERESIZED_L_S_F_F_L(const char* fileName, float scaleX, float scaleY, int cacheMode) {
    return WithFreeId(std::string("Failed to load resized image ") + Text(fileName) + " - no free ID found",
                      true,
                      [&](int id) { LOADIMAGERESIZED_0_L_S_F_F_L(id, fileName, scaleX, scaleY, cacheMode); });
}

void LOADSUBIMAGE_0_L_L_S(int id, int parentId, const char* subName) {
    const char* name = Text(subName);
    // The parent ID is checked before the new ID, so with both 0 the parent message is the one
    // reported.
    if (parentId == 0) {
        Report("Error loading sub image " + Signed(id) + " - Parent image ID must be greater than 0");
        return;
    }
    if (id == 0) {
        Report(std::string("Failed to add image ") + name + " - image ID must be greater than 0");
        return;
    }
    if (cImage* existing = Find(id)) {
        Report(std::string("Failed to load sub image ") + name + " into image id " + Unsigned(id) +
               " - image already added with " + FileNameOf(existing));
        return;
    }
    // The parent is looked up only after the new ID is known to be free.
    cImage* parent = Find(parentId);
    if (!parent) {
        Report(std::string("Failed to load sub image ") + name + " from parent image " + Unsigned(parentId) +
               " - parent image does not exist ");
        return;
    }
    CreateInto(id, [&](cImage* image) { return image->LoadSubImage(parent, name, false); });
}

int LOADSUBIMAGE_L_L_S(int parentId, const char* subName) {
    return WithFreeId((std::string("Failed to load sub image ") + Text(subName) + " from parent image " +
                       Unsigned(parentId) + " - no free ID found"),
                      true, [&](int id) { LOADSUBIMAGE_0_L_L_S(id, parentId, subName); });
}

void CREATEIMAGECOLOR_0_L_L_L_L_L(int id, int red, int green, int blue, int alpha) {
    if (id == 0) {
        Report("Failed to create color image - image ID must be greater than 0");
        return;
    }
    if (Find(id)) {
        Report("Failed to create color image " + Unsigned(id) + " - image already exists");
        return;
    }
    CreateInto(id, [&](cImage* image) {
        // Each channel is cast to unsigned, so a negative value wraps to a large number that
        // CreateColorImage caps at 255.
        image->CreateColorImage(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                                static_cast<std::uint32_t>(blue), static_cast<std::uint32_t>(alpha));
        // Creation cannot fail here, so the image is always entered.
        return true;
    });
}

int CREATEIMAGECOLOR_L_L_L_L_L(int red, int green, int blue, int alpha) {
    // onlyWhenMade is false: under a free, nonzero ID the chosen-ID form passes its checks and
    // always enters an image.
    return WithFreeId("Failed to create color image - no free image IDs found", false,
                      [&](int id) { CREATEIMAGECOLOR_0_L_L_L_L_L(id, red, green, blue, alpha); });
}

void COPYIMAGE_0_L_L_L_L_L_L(int newId, int sourceId, int x, int y, int width, int height) {
    // ID 0 is no image for every other command; a copy there could never be reached.
    if (newId == 0) {
        Report("Failed to copy to image 0 - image ID must be greater than 0");
        return;
    }
    if (Find(newId)) {
        Report("Failed to copy to image " + Signed(newId) + " - image already exists ");
        return;
    }
    cImage* source = Find(sourceId);
    if (!source) {
        Report("Failed to copy from image " + Signed(sourceId) + " - image does not exist ");
        return;
    }
    // Bounds are compared in 64 bits so x + width cannot overflow an int.
    const std::int64_t w = source->width, h = source->height;
    // x may equal the width; the width check below then decides. Example: a 100x50 source with x =
    // 90 and width = 20 gives 110 > 100 and is refused.
    if (x < 0 || x > w || y < 0 || y > h) {
        Report("Failed to copy from image " + Signed(sourceId) +
               " - x,y values must be within the image bounds");
        return;
    }
    if (std::int64_t(x) + width > w || std::int64_t(y) + height > h) {
        Report("Failed to copy from image " + Signed(sourceId) +
               " - width,height values must be within the image bounds");
        return;
    }
    // A texture cannot be empty: a copy of no pixels makes no image.
    if (width <= 0 || height <= 0) {
        Report("Failed to copy from image " + Signed(sourceId) +
               " - width,height values must be greater than 0");
        return;
    }
    CreateInto(newId, [&](cImage* image) {
        image->CopyFrom(source, x, y, width, height);
        return true;
    });
}

int COPYIMAGE_L_L_L_L_L_L(int sourceId, int x, int y, int width, int height) {
    return WithFreeId("Failed to copy image - no free image IDs found", true,
                      [&](int id) { COPYIMAGE_0_L_L_L_L_L_L(id, sourceId, x, y, width, height); });
}

void CREATERENDERIMAGE_0_L_L_L_L_L(int id, int width, int height, int format, int mipmap) {
    if (id == 0) {
        Report("Failed to create render image - image ID must be greater than 0");
        return;
    }
    if (Find(id)) {
        Report("Failed to create render image " + Unsigned(id) + " - image already exists");
        return;
    }
    CreateInto(id, [&](cImage* image) {
        // Negative sizes become 0 here and CreateRenderImage raises 0 to 1, so -5 ends as a
        // 1-pixel side. Any nonzero mipmap value asks for mipmaps.
        image->CreateRenderImage(static_cast<std::uint32_t>(width < 0 ? 0 : width),
                                 static_cast<std::uint32_t>(height < 0 ? 0 : height), format, mipmap != 0);
        return true;
    });
}

int CREATERENDERIMAGE_L_L_L_L_L(int width, int height, int format, int mipmap) {
    return WithFreeId("Failed to create render image - no free image IDs found", false,
                      [&](int id) { CREATERENDERIMAGE_0_L_L_L_L_L(id, width, height, format, mipmap); });
}

// ---- deleting and queries -----------------------------------------------------------------------

void DELETEIMAGE_0_L(int id) {
    // The ID is cast to unsigned with no check of its own; what a missing ID does is
    // DeleteImageById's.
    DeleteImageById(static_cast<std::uint32_t>(id));
}

void DELETEALLIMAGES_0_0() {
    DeleteAllImages();
}

int GETIMAGEEXISTS_L_L(int id) {
    return Find(id) ? 1 : 0;
}

float GETIMAGEWIDTH_F_L(int id) {
    const cImage* image = Find(id);
    return image ? static_cast<float>(image->width) : 0.0f;
}

float GETIMAGEHEIGHT_F_L(int id) {
    const cImage* image = Find(id);
    return image ? static_cast<float>(image->height) : 0.0f;
}

char* GETIMAGEFILENAME_S_L(int id) {
    const cImage* image = Find(id);
    if (!image) {
        Report("Failed to get file name for image " + Signed(id) + " - image does not exist ");
        return NewCommandText("");
    }
    return NewCommandText(image->name.GetText());
}

void* GETIMAGEPTR_P_L(int id) {
    return Find(id);
}

int GETIMAGESIZEFROMFILE_L_S(const char* fileName) {
    return GetImageSizeFromFile(fileName);
}

int GETLOADEDIMAGES_L_0() {
    int count = 0;
    // Counts root images only; sub images with a parent are not counted.
    IdTable<cImage>& table = ImageTable();
    for (cImage* image = table.First(); image; image = table.Next()) {
        if (!image->parent) ++count;
    }
    return count;
}

int GETUNASSIGNEDIMAGES_L_0() {
    int count = 0;
    IdTable<cImage>& table = ImageTable();
    for (cImage* image = table.First(); image; image = table.Next()) {
        if (Unassigned(image)) ++count;
    }
    return count;
}

char* GETUNASSIGNEDIMAGEFILENAME_S_L(int index) {
    int count = 0;
    IdTable<cImage>& table = ImageTable();
    // index is 1-based: the first unassigned image matches 1, so 0, negatives and indexes past the
    // count all fall through to an empty string. The order is the table's iteration order, as in
    // GETUNASSIGNEDIMAGES.
    for (cImage* image = table.First(); image; image = table.Next()) {
        if (Unassigned(image) && ++count == index) return NewCommandText(image->name.GetText());
    }
    return NewCommandText("");
}

float GETIMAGEMEMORYUSAGE_F_0() {
    double bytes = 0.0;
    // Walks the image list rather than the ID table; sub images are skipped because they draw from
    // their root's texture, which is counted once.
    for (const cImage* image = GetImageListHead(); image; image = image->listNext) {
        if (image->parent) continue;
        // Alpha-only images count 1 byte per texel and every other kind 4, over the texture size
        // rather than the image size. Example: a 256x256 RGBA texture adds 262144 bytes.
        const double perPixel = image->kind == kImageKindAlpha ? 1.0 : 4.0;
        bytes += double(image->textureWidth) * double(image->textureHeight) * perPixel;
    }
    // Returned in MiB: 262144 bytes gives 0.25.
    return static_cast<float>(bytes / 1048576.0);
}

int GETOPENGLIMAGEID_L_L(int id) {
    const cImage* image = Find(id);
    if (!image) {
        ReportErrorF("Failed to get OpenGL image %d, image does not exist", id);
        return 0;
    }
    Renderer* renderer = ActiveRenderer();
    ImageHandle texture = image->GetTexture();
    // 0 when there is no active renderer or the image has no texture yet.
    return renderer && texture ? static_cast<int>(renderer->GetImageTextureID(texture)) : 0;
}

// ---- changing images ----------------------------------------------------------------------------

void SAVEIMAGE_0_L_S(int id, const char* fileName) {
    // A string never assigned reads as empty (a plugin may pass null), and names no file.
    if (!fileName || !*fileName) {
        Report("Failed to save image, the string has not been assigned a value");
        return;
    }
    cImage* image = Find(id);
    if (!image) {
        Report("Failed to save image " + Signed(id) + " - image does not exist ");
        return;
    }
    // The name is passed unchanged; Save maps it to a path and picks PNG or JPEG from its
    // extension.
    image->Save(fileName);
}

void RESIZEIMAGE_0_L_L_L(int id, int width, int height) {
    cImage* image = Find(id);
    if (!image) {
        Report("Failed to resize image " + Signed(id) + " - image does not exist ");
        return;
    }
    // The size is checked after the lookup, so a missing image is reported before a bad size.
    if (width <= 0 || height <= 0) {
        Report("Failed to resize image " + Signed(id) + " - width and height values must be greater than 0");
        return;
    }
    image->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

void SETIMAGEMASK_0_L_L_L_L_L_L(int destId, int sourceId, int destChannel, int sourceChannel, int offsetX,
                                int offsetY) {
    const std::string head = "Failed to set mask for image " + Signed(destId);
    // Channels 1 to 4 select the red, green, blue and alpha bytes; they are checked before the
    // images, so bad channels are reported even when an image is missing.
    if (destChannel < 1 || destChannel > 4) {
        Report(head + " - destination channel must be between 1 and 4");
        return;
    }
    if (sourceChannel < 1 || sourceChannel > 4) {
        Report(head + " - source channel must be between 1 and 4");
        return;
    }
    cImage* destination = Find(destId);
    if (!destination) {
        Report(head + " - image does not exist ");
        return;
    }
    cImage* source = Find(sourceId);
    if (!source) {
        Report(head + " - source image does not exist ");
        return;
    }
    destination->SetMaskFromImage(source, destChannel, sourceChannel, offsetX, offsetY);
}

void SETIMAGESUBIMAGES_0_L_S(int id, const char* fileName) {
    cImage* image = Find(id);
    if (!image) {
        ReportErrorF("Failed to set sub images, image ID %d does not exist", id);
        return;
    }
    // A null file name is passed as empty.
    image->SetSubImagesFromFile(Text(fileName));
}

void SETIMAGETRANSPARENTCOLOR_0_L_L_L_L(int id, int red, int green, int blue) {
    cImage* image = Find(id);
    if (!image) {
        Report("Failed to set image transparent color" + Signed(id) + " - image does not exist ");
        return;
    }
    image->SetTransparentColor(red, green, blue);
}

void SETIMAGEMAGFILTER_0_L_L(int id, int mode) {
    // The per-image sampling setters stay silent when the ID has no image.
    if (cImage* image = Find(id)) image->SetMagFilter(mode);
}

void SETIMAGEMINFILTER_0_L_L(int id, int mode) {
    if (cImage* image = Find(id)) image->SetMinFilter(mode);
}

void SETIMAGEWRAPU_0_L_L(int id, int mode) {
    if (cImage* image = Find(id)) image->SetWrapU(mode);
}

void SETIMAGEWRAPV_0_L_L(int id, int mode) {
    if (cImage* image = Find(id)) image->SetWrapV(mode);
}

// ---- defaults -----------------------------------------------------------------------------------

void SETDEFAULTMAGFILTER_0_L(int mode) {
    // Stored as 0 or 1 for images made afterwards; existing images are not touched here.
    GetImageDefaults().magFilter = ToggleValue(mode);
}

void SETDEFAULTMINFILTER_0_L(int mode) {
    GetImageDefaults().minFilter = ToggleValue(mode);
}

void SETDEFAULTWRAPU_0_L(int mode) {
    GetImageDefaults().wrapU = ToggleValue(mode);
}

void SETDEFAULTWRAPV_0_L(int mode) {
    GetImageDefaults().wrapV = ToggleValue(mode);
}

void SETGENERATEMIPMAPS_0_L(int mode) {
    // Only a positive mode turns mipmap generation on; negatives turn it off, unlike the filter
    // and wrap defaults.
    GetImageDefaults().generateMipmaps = mode > 0;
}

void SETIMAGESAVEPIXELS_0_L(int) {}

} // namespace QEL
