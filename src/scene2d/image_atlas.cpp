// Sub-image entries from the files beside an image: the plain "name:x:y:w:h" list and the
// one-page texture-packer ".atlas" layout, and sub-images made from those entries.
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "scene2d/builtin_images.h"
#include "scene2d/image.h"
#include "scene2d/image_load.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Field sizes of the formats; longer fields are cut.
constexpr std::size_t kMaxName = 1023;
// Numeric fields are cut to their first 29 characters before parsing, so a longer field parses
// only as far as that prefix.
constexpr std::size_t kMaxNumber = 29;

// The lines of a file (LF-separated, a CR before the LF dropped); false when it does not open.
bool ReadLines(const char* fileName, std::vector<std::string>* lines) {
    // Reads the whole file in 4096-byte chunks before splitting it. A final newline adds no empty
    // last line, because the loop ends when start reaches the size, but blank lines inside the
    // file are kept as empty strings.
    cFile file;
    if (!file.OpenToRead(fileName)) return false;
    std::string text;
    char buffer[4096];
    for (int n; (n = file.ReadData(buffer, sizeof(buffer))) > 0;) text.append(buffer, std::size_t(n));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// strtof skips leading whitespace and stops at the first character that cannot continue a number,
// so " 12px" gives 12 and a field with no number gives 0.
float ReadNumber(const std::string& text) {
    std::string cut = text.substr(0, kMaxNumber);
    return std::strtof(cut.c_str(), nullptr);
}

// A string of nothing but spaces, tabs, CRs and LFs trims to empty.
std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Scales by loadScale, then clamps the origin into the root texture and shortens the size to fit.
// Example: loadScale 0.5, a 256 x 256 texture, x 480 and w 100 give x 240 and width 50, and 240 +
// 50 > 256 cuts the width to 16. Each entry is pushed on the front of the list, so a later entry
// with the same name is found before an earlier one.
void AddEntry(cImage* image, const std::string& name, float x, float y, float w, float h) {
    const float s = image->loadScale;
    const float textureW = static_cast<float>(image->GetTextureWidth());
    const float textureH = static_cast<float>(image->GetTextureHeight());
    // "nan" counts as 0 and sizes as 0 at the least, so every entry lies inside the texture and
    // its size converts to an integer.
    auto scaled = [s](float value) {
        const float v = value * s;
        return std::isnan(v) ? 0.0f : v;
    };
    auto* entry = new SubImageEntry();
    entry->name.Assign(name.substr(0, kMaxName).c_str());
    entry->x = std::min(textureW, std::max(0.0f, scaled(x)));
    entry->y = std::min(textureH, std::max(0.0f, scaled(y)));
    entry->width = std::max(0.0f, scaled(w));
    if (entry->x + entry->width > textureW) entry->width = textureW - entry->x;
    entry->height = std::max(0.0f, scaled(h));
    if (entry->y + entry->height > textureH) entry->height = textureH - entry->y;
    entry->next = image->subImages;
    image->subImages = entry;
}

// A line counts only with exactly four colons ("coin:0:0:32:32"). Counting stops at five, so a
// fifth colon makes count 5 and the line is skipped, and a name cannot contain a colon.
void ReadPlainLines(cImage* image, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::size_t colons[5];
        int count = 0;
        for (std::size_t i = 0; i < line.size() && count < 5; ++i) {
            if (line[i] == ':') colons[count++] = i;
        }
        if (count != 4) continue;
        AddEntry(image, line.substr(0, colons[0]),
                 ReadNumber(line.substr(colons[0] + 1, colons[1] - colons[0] - 1)),
                 ReadNumber(line.substr(colons[1] + 1, colons[2] - colons[1] - 1)),
                 ReadNumber(line.substr(colons[2] + 1, colons[3] - colons[2] - 1)),
                 ReadNumber(line.substr(colons[3] + 1)));
    }
}

// "label: a, b" as two numbers; false without the ":" or the ",".
bool ReadPair(const std::string& line, float* a, float* b) {
    // The first number is not trimmed, but strtof skips its leading spaces and ignores anything
    // after the number.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    std::size_t comma = line.find(',', colon + 1);
    if (comma == std::string::npos) return false;
    *a = ReadNumber(line.substr(colon + 1, comma - colon - 1));
    *b = ReadNumber(Trim(line.substr(comma + 1)));
    return true;
}

// The header runs until the first line, from index 4 on, that starts with "repeat: ". Each region
// after it takes seven lines: the name, then rotation, position and size, then the three lines
// skipped below.
void ReadAtlasLines(cImage* image, const std::vector<std::string>& lines, const std::string& atlasName) {
    std::size_t next = 5;
    bool headerEnded = false;
    for (std::size_t i = 4; i < lines.size(); ++i) {
        // compare with a length of 8 also works on lines shorter than 8 characters, which just
        // fail to match.
        if (lines[i].compare(0, 8, "repeat: ") == 0) {
            headerEnded = true;
            next = i + 1;
            break;
        }
    }
    if (!headerEnded) {
        std::string message = "Unrecognised .atlas file format: " + atlasName;
        ShowMessageBox(message.c_str());
        ReportError(message.c_str());
        return;
    }
    while (next < lines.size()) {
        const std::string name = Trim(lines[next++]);
        // A blank line where a region name should be is taken as the start of another page, and
        // reading stops there.
        if (name.empty()) {
            std::string message =
                "QEL does not support multiple textures inside a single .atlas file: " + atlasName;
            ShowMessageBox(message.c_str());
            ReportError(message.c_str());
            return;
        }
        // A position or size line beyond the end of the file reads as empty, so ReadPair fails and
        // that region adds no entry.
        const std::string position = next + 1 < lines.size() ? lines[next + 1] : std::string();
        const std::string size = next + 2 < lines.size() ? lines[next + 2] : std::string();
        next += 3; // rotation, position, size
        float x = 0, y = 0, w = 0, h = 0;
        // When a pair fails, only the first three lines after the name have been skipped, and
        // reading goes on from there.
        if (!ReadPair(position, &x, &y) || !ReadPair(size, &w, &h)) continue;
        next += 3; // unpacked size, offset, index
        AddEntry(image, name, x, y, w, h);
    }
}

// The name without its extension ("sheet" of "sheet.png").
std::string BaseName(const cImage* image) {
    std::string base = image->name.GetText();
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

} // namespace

// The plain list comes before ".atlas". When a file exists the search ends there, even if it then
// fails to open. Entries are added to any the image already has.
void cImage::ReadAtlasDescription() {
    const std::string base = BaseName(this);
    std::vector<std::string> lines;
    const std::string plain = base + " subimages.txt";
    if (GetFileExists(plain.c_str())) {
        if (ReadLines(plain.c_str(), &lines)) ReadPlainLines(this, lines);
        return;
    }
    const std::string atlas = base + ".atlas";
    if (GetFileExists(atlas.c_str())) {
        if (ReadLines(atlas.c_str(), &lines)) ReadAtlasLines(this, lines, atlas);
        return;
    }
    // A picture named like a built-in letter picture takes that picture's letter table.
    const char* own = name.GetText();
    const std::int32_t* table = nullptr;
    if (std::strcmp(own, "Arial.png") == 0 || std::strcmp(own, "/Arial.png") == 0) table = kArialTable;
    if (std::strcmp(own, "Avenir.png") == 0 || std::strcmp(own, "/Avenir.png") == 0) table = kAvenirTable;
    // A built-in table has 95 rows of five values: character, x, y, width and height. Its entries
    // are named by the decimal character code ("65"), which is the naming the letter images look
    // up.
    for (int row = 0; table && row < 95; ++row) {
        const std::int32_t* cell = table + row * 5;
        AddEntry(this, std::to_string(cell[0]), static_cast<float>(cell[1]), static_cast<float>(cell[2]),
                 static_cast<float>(cell[3]), static_cast<float>(cell[4]));
    }
}

void cImage::SetSubImagesFromFile(const char* fileName) {
    // Existing entries are freed first, so a file that does not open leaves the image with none. A
    // null name is treated as an empty one.
    FreeSubImageEntries(this);
    std::vector<std::string> lines;
    if (!ReadLines(fileName ? fileName : "", &lines)) {
        ReportErrorF("Failed to set sub images, could not open file \"%s\"", fileName ? fileName : "");
        return;
    }
    ReadPlainLines(this, lines);
}

bool cImage::LoadSubImage(cImage* parentImage, const char* subName, bool quiet) {
    if (!parentImage) return false;
    // A parent that is itself a sub-image is only reported, and the lookup still goes on.
    if (parentImage->parent && !quiet) {
        ReportError("Error loading sub image - Cannot load sub images from other sub images ");
    }
    const char* wanted = subName ? subName : "";
    const SubImageEntry* entry = parentImage->subImages;
    while (entry && std::strcmp(entry->name.GetText(), wanted) != 0) entry = entry->next;
    if (!entry) {
        if (!quiet)
            ReportError(
                (std::string("Error loading sub image - Parent image does not contain sub image ") + wanted)
                    .c_str());
        return false;
    }
    const float rootW = static_cast<float>(parentImage->GetTextureWidth());
    const float rootH = static_cast<float>(parentImage->GetTextureHeight());
    // A zero-sized texture would make the divisions below meaningless, so it fails instead.
    if (rootW <= 0.0f || rootH <= 0.0f) return false;
    // Entry pixels are turned into fractions of the root texture and offset by the parent's own UV
    // origin. Example: a 512-wide texture, x 128, width 64 and uMin 0 give u1 0.25 and u2 0.375.
    const float u1 = entry->x / rootW + parentImage->uMin;
    const float v1 = entry->y / rootH + parentImage->vMin;
    const float u2 = (entry->x + entry->width) / rootW + parentImage->uMin;
    const float v2 = (entry->y + entry->height) / rootH + parentImage->vMin;
    // The float size is truncated, so 31.9 pixels becomes 31.
    const int w = static_cast<int>(entry->width);
    const int h = static_cast<int>(entry->height);
    // Unlisted images (letter images, glyph-page rectangles) go through SetSubImageUV, which keeps
    // them out of the parent's child list. Listed ones set their fields here and join that list.
    if (unlisted) {
        SetSubImageUV(parentImage, w, h, u1, v1, u2, v2);
    } else {
        SetUV(u1, v1, u2, v2);
        flags |= kImageUsesUVBounds;
        parent = parentImage;
        textureWidth = width = static_cast<std::uint32_t>(std::max(w, 0));
        textureHeight = height = static_cast<std::uint32_t>(std::max(h, 0));
        parentImage->AddSubImageChild(this);
    }
    // The image takes the requested name only on success. A null subName is stored as an empty
    // name.
    name.Assign(wanted);
    return true;
}

// Fills the loader's hooks for GIF loading, BMP decoding and atlas reading. The atlas hook
// forwards to ReadAtlasDescription on the image it is given.
void InstallImageLoaderHooks() {
    ImageLoaderHooks& hooks = GetImageLoaderHooks();
    hooks.loadGif = LoadGifImage;
    hooks.decodeBmp = DecodeBmpFile;
    hooks.readAtlasDescription = [](cImage* image) { image->ReadAtlasDescription(); };
}

} // namespace QEL
