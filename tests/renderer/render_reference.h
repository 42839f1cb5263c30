#pragma once
// The render tests' reference frames: PAM images (P7, RGB_ALPHA, 8 bits) kept beside the tests,
// read by both back ends' tests so that the same drawing gives the same pixels on each.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QELTest {

// Images in the PAM format (P7, RGB_ALPHA, 8 bits), the form of the reference images.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // top row first
};

inline bool ReadPam(const std::string& path, RgbaImage& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string line;
    std::getline(file, line);
    if (line != "P7") return false;
    int depth = 0;
    int maxval = 0;
    while (std::getline(file, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> out.width;
        if (key == "HEIGHT") fields >> out.height;
        if (key == "DEPTH") fields >> depth;
        if (key == "MAXVAL") fields >> maxval;
    }
    if (depth != 4 || maxval != 255 || out.width <= 0 || out.height <= 0) return false;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    file.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size()));
    return static_cast<size_t>(file.gcount()) == out.pixels.size();
}

inline bool WritePam(const std::string& path, const RgbaImage& image) {
    std::ofstream file(path, std::ios::binary);
    file << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
         << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    file.write(reinterpret_cast<const char*>(image.pixels.data()),
               static_cast<std::streamsize>(image.pixels.size()));
    return static_cast<bool>(file);
}

// The number of channel values that differ by more than the tolerance.
inline size_t CountDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                               int tolerance) {
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
    size_t differences = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int delta = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        if (delta > tolerance || delta < -tolerance) ++differences;
    }
    return differences;
}

// The number of pixels whose red, green or blue differs by more than the tolerance between an
// RGBA frame and an RGBA image held in a string (a tool's raw output); every pixel when the sizes
// differ.
inline int CountDifferentPixels(const std::vector<std::uint8_t>& frame, const std::string& expected,
                                int tolerance) {
    if (frame.size() != expected.size()) return static_cast<int>(frame.size() / 4);
    int different = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            int delta =
                static_cast<int>(frame[i + c]) - static_cast<int>(static_cast<std::uint8_t>(expected[i + c]));
            if (delta > tolerance || delta < -tolerance) {
                ++different;
                break;
            }
        }
    }
    return different;
}

inline std::string ReferencePath(const std::string& name) {
    return std::string(QEL_RENDER_REFERENCE_DIR) + "/" + name;
}

} // namespace QELTest
