// libFuzzer target: the conversion of an app's engine-dialect shader pair to GLSL 450 (app shader
// files are outside input). The input splits at its first NUL into a vertex and a pixel source.
#include "foundation/app_errors.h"
#include "renderer/vulkan/vulkan_glsl.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string vertex = input.substr(0, split);
    std::string pixel = split == std::string::npos ? std::string() : input.substr(split + 1);
    std::string vertexOut;
    std::string pixelOut;
    QEL::AddLayoutDefinitions(vertex.c_str(), pixel.c_str(), &vertexOut, &pixelOut, "v", "p");
    return 0;
}
