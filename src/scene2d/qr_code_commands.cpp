// QR codes: ENCODEQRCODE paints the engine encoder's symbol into a new image; DECODEQRCODE reads
// an image's pixels as luminance and hands them to zxing's QR reader. Only this file sees zxing.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "foundation/utf8_string.h"
#include "scene2d/image.h"
#include "scene2d/qr_encoder.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

namespace {

constexpr int kModulePixels = 10;

// The symbol of the text at the level (clamped to 0..3) painted 10 pixels a module with a
// one-module white border; false after the warning when no symbol holds the text.
bool EncodeQRCode(cImage* image, const char* text, int level) {
    std::uint8_t modules[kQRResultBytes];
    const int n = EncodeQRSymbol(std::clamp(level, 0, 3), 0, text, 0, modules);
    if (n <= 0) {
        ReportWarning("Failed to encode QR Code, string may be too long");
        return false;
    }
    const int side = (n + 2) * kModulePixels;
    std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4, 255);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int bit = r * n + c;
            if (!((modules[bit >> 3] >> (7 - (bit & 7))) & 1)) continue;
            for (int i = 0; i < kModulePixels; ++i) {
                std::uint8_t* row = pixels.data() + (std::size_t((r + 1) * kModulePixels + i) * side +
                                                     std::size_t(c + 1) * kModulePixels) *
                                                        4;
                for (int j = 0; j < kModulePixels; ++j) {
                    row[j * 4] = row[j * 4 + 1] = row[j * 4 + 2] = 0;
                }
            }
        }
    }
    image->LoadFromData(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), pixels.data(), 0);
    return true;
}

// The code's text, or "" when the image shows none it can read.
std::string DecodeQRCode(const cImage& image) {
    if (!image.GetTexture()) return {};
    std::uint8_t* raw = nullptr;
    const std::int32_t bytes = image.GetRawData(&raw);
    std::unique_ptr<std::uint8_t[]> rgba(raw);
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    if (bytes <= 0 || !raw || std::int64_t(width) * height * 4 > bytes) return {};
    std::vector<std::uint8_t> luminance(std::size_t(width) * height);
    for (std::size_t i = 0; i < luminance.size(); ++i) {
        const std::uint8_t* p = raw + i * 4;
        // Transparent pixels count as black, so a code drawn on a transparent ground is unread.
        if (p[3] == 0) continue;
        const float mean = std::nearbyint(static_cast<float>(p[0] + p[1] + p[2]) / 3.0f);
        luminance[i] = static_cast<std::uint8_t>(std::clamp(mean, 0.0f, 255.0f));
    }
    rgba.reset();
    try {
        const ZXing::DecodeHints hints = ZXing::DecodeHints()
                                             .setFormats(ZXing::BarcodeFormat::QRCode)
                                             .setBinarizer(ZXing::Binarizer::GlobalHistogram);
        const ZXing::Result result = ZXing::ReadBarcode(
            ZXing::ImageView(luminance.data(), width, height, ZXing::ImageFormat::Lum), hints);
        if (!result.isValid()) return {};
        Utf8String text;
        const std::string utf8 = result.text();
        text.AssignN(utf8.c_str(), static_cast<unsigned>(utf8.size()));
        return text.GetText();
    } catch (...) {
        return {};
    }
}

} // namespace

int ENCODEQRCODE_L_S_L(const char* text, int level) {
    const std::uint32_t id = ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to encode QR code - no free image IDs found");
        return 0;
    }
    auto image = std::make_unique<cImage>();
    image->id = id;
    if (!EncodeQRCode(image.get(), text, level)) return 0;
    ImageTable().Insert(image.release(), id);
    return static_cast<int>(id);
}

char* DECODEQRCODE_S_L(int imageId) {
    const cImage* image = ImageTable().Find(static_cast<std::uint32_t>(imageId));
    if (!image) {
        ReportError(("Failed to decode QR image " + std::to_string(static_cast<std::uint32_t>(imageId)) +
                     " - image does not exist ")
                        .c_str());
        return NewCommandText("");
    }
    return NewCommandText(DecodeQRCode(*image));
}

} // namespace QEL
