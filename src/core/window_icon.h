#pragma once
// The window icon: Windows icon files (".ico" holding BMP or PNG images) and the player's own
// built-in icon. Pixels are 8-bit RGBA, rows top to bottom, not premultiplied.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QEL {

// The size the window asks of its icon.
constexpr int kWindowIconSize = 16;

// Decodes the image of an icon file that best fits size × size (the same size, else the smallest
// larger one, else the largest) and scales it to size × size. False for anything that is not a
// well-formed icon; nothing is read outside the data.
bool DecodeIconFile(const uint8_t* data, size_t length, int size, std::vector<uint8_t>& rgba, int& width,
                    int& height);

// Reads and decodes an icon file from the read folder (the folder of the program's shipped
// files). False when it is missing or does not decode.
bool LoadIconFile(const char* name, int size, std::vector<uint8_t>& rgba, int& width, int& height);

// The player's own icon, drawn at size × size.
void MakeBuiltInIcon(int size, std::vector<uint8_t>& rgba, int& width, int& height);

} // namespace QEL
