// The engine's GLSL dialect made into GLSL 450 for Vulkan: a line-based token rewrite that gives
// every vertex output and pixel input a location, gathers each stage's plain uniforms into one
// block and gives blocks and samplers bindings in set 0. Everything it does not recognise passes
// through for the compiler to judge.
#include "renderer/renderer.h"
#include "renderer/vulkan/vulkan_glsl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Vertex outputs whose location reaches this count are refused; matrix columns count too, so four
// mat4 varyings already use 16 of the 32.
constexpr int kMaxVaryingLocations = 32;

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The word at pos, case-insensitively; never inside an identifier, so "mytexture2d(" stays.
bool WordAt(const std::string& text, size_t pos, const char* word) {
    // Only the left edge is checked here; the words passed in carry their own right edge (a
    // trailing space or parenthesis), except gl_FragColor, whose right edge Rewrite checks itself.
    if (pos > 0 && IsIdentifierChar(text[pos - 1])) return false;
    size_t length = std::strlen(word);
    if (pos + length > text.size()) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) !=
            std::tolower(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    return true;
}

// Strips highp, mediump and lowp (each followed by a space) anywhere in the text. Vertex outputs
// and pixel inputs are compared in this form, so "mediump vec2 uv;" and "vec2 uv;" match.
std::string RemovePrecisionWords(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool removed = false;
        for (const char* word : {"highp ", "mediump ", "lowp "}) {
            if (WordAt(text, i, word)) {
                i += std::strlen(word);
                removed = true;
                break;
            }
        }
        if (!removed) out += text[i++];
    }
    return out;
}

// Shared by the vertex and then the pixel converter: the binding counter carries on, so pixel
// bindings follow vertex ones, and the pixel pass finds input locations in vertexOutputs.
struct ConvertState {
    int binding = 0;
    // Vertex output declarations (after the keyword, cut after the first ';') by location.
    std::vector<std::string> vertexOutputs;
};

// Formats one integer into a short prefix; every pattern passed here fits the 64-byte buffer.
std::string Format(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Converts a single stage. Construct a new one for each stage, since the location counters, output
// text and uniform block state all start from zero.
class StageConverter {
public:
    StageConverter(bool pixel, ConvertState& state) : pixel_(pixel), state_(state) {}

    bool Convert(const char* source, const char* vertexName, const char* pixelName, std::string* out) {
        std::string text = source ? source : "";
        // Only a pixel shader that writes gl_FragColor gets the openglFragColor output, which is
        // declared just before main.
        usesFragColor_ = pixel_ && text.find("gl_FragColor") != std::string::npos;
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits on CR or LF, either alone or paired; the end > start test drops empty pieces, so
        // blank lines vanish and CRLF yields no empty line.
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        bool hasVersion = false;
        for (const std::string& line : lines) {
            size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && WordAt(line, first, "#version ")) hasVersion = true;
        }
        // A missing #version gets one prepended; an existing one is rewritten in place by
        // ConvertLine, so the output always has exactly one.
        if (!hasVersion) out_ += "#version 450\r\n";
        for (const std::string& line : lines) {
            if (!ConvertLine(line, vertexName, pixelName)) return false;
        }
        // All plain uniforms of the stage become one block, inserted where the first of them
        // stood. It is named by two letters from its binding: binding 0 gives AA, binding 27 gives
        // BB.
        if (blockAt_ != std::string::npos) {
            std::string block = "layout(binding = " + std::to_string(blockBinding_) + ") uniform ";
            block += static_cast<char>('A' + blockBinding_ / 26);
            block += static_cast<char>('A' + blockBinding_ % 26);
            block += "\n{\n";
            for (const std::string& member : blockMembers_) block += "\t" + member + "\n";
            block += "};\n";
            out_.insert(blockAt_, block);
        }
        *out = std::move(out_);
        return true;
    }

private:
    bool ConvertLine(const std::string& line, const char* vertexName, const char* pixelName) {
        size_t first = line.find_first_not_of(" \t");
        // Whitespace-only lines are dropped.
        if (first == std::string::npos) return true;
        std::string indent;
        // Declarations are re-indented with the line's tabs only; spaces in the indent are lost.
        for (size_t i = 0; i < first; ++i) {
            if (line[i] == '\t') indent += '\t';
        }
        // Cleared on every line, so matrix column counting in Rewrite applies only to the input or
        // output declaration being converted.
        lineCounter_ = nullptr;
        if (WordAt(line, first, "#version ")) {
            out_ += "#version 450\r\n";
            return true;
        }
        // A pixel shader reads varyings and writes through the word attribute; a vertex shader
        // reads attributes and writes varyings.
        const char* inputKeyword = pixel_ ? "varying " : "attribute ";
        const char* outputKeyword = pixel_ ? "attribute " : "varying ";
        if (WordAt(line, first, inputKeyword)) {
            std::string rest = line.substr(first + std::strlen(inputKeyword));
            // Vertex inputs are numbered in order of declaration, widened by matrix columns
            // through lineCounter_.
            int location = inputLocation_;
            if (pixel_) {
                std::string declaration = RemovePrecisionWords(rest);
                location = -1;
                for (size_t i = 0; i < state_.vertexOutputs.size(); ++i) {
                    const std::string& vertex = state_.vertexOutputs[i];
                    // The pixel declaration, without precision words, must start with the stored
                    // vertex declaration cut at its ';'. For example, vertex "varying highp vec2
                    // uv;" is stored as "vec2 uv;" and matches pixel "varying vec2 uv; // tex".
                    if (!vertex.empty() && declaration.compare(0, vertex.size(), vertex) == 0) {
                        location = static_cast<int>(i);
                        break;
                    }
                }
                if (location < 0) {
                    RendererReport("Error", __FILE__, __LINE__,
                                   "Pixel shader \"%s\" has varying \"%s\" that does not exist in the vertex "
                                   "shader",
                                   pixelName, declaration.c_str());
                    return false;
                }
            } else {
                // Pointing the counter at inputLocation_ lets Rewrite add matrix columns:
                // "attribute mat4 m;" takes location 0 and moves the next input to 4.
                lineCounter_ = &inputLocation_;
                ++inputLocation_;
            }
            out_ += indent + Format("layout(location = %d) in ", location) + Rewrite(rest) + "\r\n";
            return true;
        }
        if (WordAt(line, first, outputKeyword)) {
            std::string rest = line.substr(first + std::strlen(outputKeyword));
            int location = outputLocation_;
            if (!pixel_) {
                // The check uses the location this output would get, so the error comes before
                // anything is stored.
                if (location >= kMaxVaryingLocations) {
                    RendererReport("Error", __FILE__, __LINE__,
                                   "Vertex shader \"%s\" varyings exceed limit of 32 vec4", vertexName);
                    return false;
                }
                std::string declaration = RemovePrecisionWords(rest);
                size_t semicolon = declaration.find(';');
                // Cutting after the first ';' keeps trailing comments from affecting the
                // pixel-side match.
                if (semicolon != std::string::npos) declaration.resize(semicolon + 1);
                // The vector grows to the location; slots skipped by matrix columns stay empty and
                // are passed over in the pixel lookup.
                if (state_.vertexOutputs.size() <= static_cast<size_t>(location)) {
                    state_.vertexOutputs.resize(static_cast<size_t>(location) + 1);
                }
                state_.vertexOutputs[static_cast<size_t>(location)] = declaration;
            }
            // Pixel outputs are counted too, so openglFragColor, when added, takes the location
            // after them.
            lineCounter_ = &outputLocation_;
            ++outputLocation_;
            out_ += indent + Format("layout(location = %d) out ", location) + Rewrite(rest) + "\r\n";
            return true;
        }
        // Each sampler uniform gets its own binding from the shared counter, and any precision
        // word is dropped: "uniform highp sampler2D t;" becomes "layout(binding = N) uniform
        // sampler2D t;".
        for (const char* sampler : {"uniform sampler", "uniform highp sampler", "uniform mediump sampler",
                                    "uniform lowp sampler"}) {
            if (WordAt(line, first, sampler)) {
                std::string rest = line.substr(first + std::strlen(sampler));
                out_ += indent + Format("layout(binding = %d) uniform sampler", state_.binding++) +
                        Rewrite(rest) + "\r\n";
                return true;
            }
        }
        // Plain uniforms are removed from the output and collected. The block's place and binding
        // are fixed at the first one, so samplers declared later get higher bindings.
        if (WordAt(line, first, "uniform ")) {
            if (blockAt_ == std::string::npos) {
                blockAt_ = out_.size();
                blockBinding_ = state_.binding++;
            }
            std::string member = RemovePrecisionWords(line.substr(first + std::strlen("uniform ")));
            blockMembers_.push_back(member);
            return true;
        }
        // The declaration is placed before main so every later use of openglFragColor refers to a
        // declared output.
        if (WordAt(line, first, "void main") && usesFragColor_) {
            out_ += Format("layout(location = %d) out vec4 openglFragColor;\r\n\r\n", outputLocation_++);
        }
        // Other lines keep their original leading whitespace, unlike the re-indented declarations.
        out_ += line.substr(0, first) + Rewrite(line.substr(first)) + "\r\n";
        return true;
    }

    // The words recognised anywhere on a line.
    std::string Rewrite(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size();) {
            // Every precision statement is made highp; the "precision " test first avoids trying
            // the three forms at positions that cannot match.
            if (WordAt(text, i, "precision ")) {
                bool matched = false;
                for (const char* word : {"precision highp ", "precision mediump ", "precision lowp "}) {
                    if (WordAt(text, i, word)) {
                        out += "precision highp ";
                        i += std::strlen(word);
                        matched = true;
                        break;
                    }
                }
                if (matched) continue;
            }
            const char* removed = nullptr;
            // At most one of the three words can start at a given position, so the choice among
            // them does not depend on order.
            for (const char* word : {"highp ", "mediump ", "lowp "}) {
                if (WordAt(text, i, word)) removed = word;
            }
            if (removed) {
                i += std::strlen(removed);
                continue;
            }
            // WordAt compares case-insensitively, so "texture2D(" and "texture2DLod (" match these
            // lowercase keys; the Lod forms come first so "texture2d" never takes their prefix.
            static const struct {
                const char* from;
                const char* to;
            } kReplacements[] = {{"texture2dlod(", "textureLod("},
                                 {"texture2dlod (", "textureLod("},
                                 {"texture2d(", "texture("},
                                 {"texture2d (", "texture("}};
            bool replaced = false;
            for (const auto& r : kReplacements) {
                if (WordAt(text, i, r.from)) {
                    out += r.to;
                    i += std::strlen(r.from);
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
            // 12 is the length of gl_FragColor; the right-edge test leaves longer identifiers such
            // as gl_FragColorOut untouched.
            if (pixel_ && WordAt(text, i, "gl_FragColor") &&
                (i + 12 >= text.size() || !IsIdentifierChar(text[i + 12]))) {
                out += "openglFragColor";
                i += 12;
                continue;
            }
            // A matrix takes a location per column.
            if (lineCounter_ && (i == 0 || text[i - 1] == ' ')) {
                // Adds the columns beyond the first: mat2 gives 1, mat3 gives 2, mat4 gives 3.
                // This runs only at the start of the text or after a space, and only on
                // declaration lines.
                int extra = WordAt(text, i, "mat2 ")   ? 1
                            : WordAt(text, i, "mat3 ") ? 2
                            : WordAt(text, i, "mat4 ") ? 3
                                                       : 0;
                *lineCounter_ += extra;
            }
            out += text[i++];
        }
        return out;
    }

    bool pixel_;
    ConvertState& state_;
    bool usesFragColor_ = false;
    // The next vertex input location; it is advanced per declaration and widened by matrix
    // columns.
    int inputLocation_ = 0;
    // The next output location in either stage, including the openglFragColor output of a pixel
    // shader.
    int outputLocation_ = 0;
    // Points at the counter of the declaration now being rewritten, or is null on every other
    // line.
    int* lineCounter_ = nullptr;
    std::string out_;
    // npos while the stage has no plain uniform; otherwise the output offset where the block is
    // inserted.
    size_t blockAt_ = std::string::npos;
    int blockBinding_ = 0;
    std::vector<std::string> blockMembers_;
};

} // namespace

// The vertex stage is converted first because the pixel stage looks up its locations in the shared
// state. The outputs are written only when both stages succeed.
bool AddLayoutDefinitions(const char* vertexSource, const char* pixelSource, std::string* vertexOut,
                          std::string* pixelOut, const char* vertexName, const char* pixelName) {
    const char* vName = vertexName ? vertexName : "Unknown";
    const char* pName = pixelName ? pixelName : "Unknown";
    ConvertState state;
    std::string vertex;
    std::string pixel;
    if (!StageConverter(false, state).Convert(vertexSource, vName, pName, &vertex)) return false;
    if (!StageConverter(true, state).Convert(pixelSource, vName, pName, &pixel)) return false;
    *vertexOut = std::move(vertex);
    *pixelOut = std::move(pixel);
    return true;
}

} // namespace QEL
