// Decoding a 2048 x 2048 PNG and JPEG into RGBA, against Pillow (python3-pil) doing the same and,
// for the JPEG, against libjpeg-turbo's own tjbench. The pictures are made by ImageMagick in a
// temporary folder. Rates are megapixels a second, best of several runs.
//
//   bench_image_decode [size]
#include "scene2d/image_codecs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace QEL;
using Clock = std::chrono::steady_clock;

namespace {

// The command's whole standard output is read in 512-byte pieces; the result is empty when popen
// fails or the command prints nothing.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// Best rate over runs of at least a second in total.
template <class Decode>
double OurRate(const std::string& path, std::uint32_t size, Decode decode) {
    // Each run's rate is the megapixel count over that run's seconds; for example 2048 x 2048 is
    // about 4.19 megapixels, so a 20 ms decode rates near 210. The do-while loop always makes at
    // least one run, and it keeps running until two seconds have passed.
    double best = 0.0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    do {
        DecodedImage image;
        const Clock::time_point start = Clock::now();
        const bool ok = decode(path.c_str(), &image);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Each decode's pixels are freed before the next run, so only one image is held at a time;
        // a failed decode ends the loop with 0.
        delete[] image.pixels;
        if (!ok) return 0.0;
        best = std::max(best, double(size) * size / 1e6 / seconds);
    } while (Clock::now() < end);
    return best;
}

double PillowRate(const std::string& path, std::uint32_t size) {
    // The script repeats Pillow's decode for two seconds in the same way. The megapixel count is
    // computed here and written into it as a literal, and the path is put in single quotes inside
    // the shell's double-quoted argument.
    const std::string script = "import time\n"
                               "from PIL import Image\n"
                               "best = 0\n"
                               "end = time.perf_counter() + 2\n"
                               "while time.perf_counter() < end:\n"
                               "    t = time.perf_counter()\n"
                               "    Image.open('" +
                               path +
                               "').convert('RGBA').tobytes()\n"
                               "    best = max(best, " +
                               std::to_string(double(size) * size / 1e6) +
                               " / (time.perf_counter() - t))\n"
                               "print(best)\n";
    const std::string out = Run("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null");
    // Empty output, when python3 or Pillow cannot run, reads as a rate of 0.
    return out.empty() ? 0.0 : std::atof(out.c_str());
}

// tjbench's decompression rate (the last column of its last line), megapixels a second.
double TjbenchRate(const std::string& path) {
    const std::string out = Run("tjbench '" + path + "' -quiet -benchtime 2 2>/dev/null");
    // The last word of the output is found by scanning back past trailing whitespace and then back
    // to the preceding space or tab. For example, output ending in " 123.4\n" gives the text
    // "123.4\n", which atof reads as 123.4.
    const std::size_t lastLine = out.find_last_not_of("\n \t");
    if (lastLine == std::string::npos) return 0.0;
    const std::size_t start = out.find_last_of(" \t", lastLine);
    return std::atof(out.substr(start == std::string::npos ? 0 : start + 1).c_str());
}

} // namespace

int main(int argc, char** argv) {
    // The size defaults to 2048; an argument that is not a number becomes 0 through atoi.
    const std::uint32_t size = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 2048;
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array and not
    // a string literal.
    char folder[] = "/tmp/qel-image-decode-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string png = dir + "/picture.png";
    const std::string jpg = dir + "/picture.jpg";
    const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
    // ImageMagick draws a plasma fractal into the PNG and then converts it into a quality-90 JPEG,
    // only if the PNG step succeeded. Output and status are ignored, so a failure shows up as
    // rates of 0.
    Run("convert -size " + dimension + " plasma:fractal -depth 8 '" + png + "' && convert '" + png +
        "' -quality 90 '" + jpg + "'");

    const double ourPng = OurRate(png, size, DecodePngFile);
    const double ourJpeg = OurRate(jpg, size, DecodeJpegFile);
    const double pillowPng = PillowRate(png, size);
    const double pillowJpeg = PillowRate(jpg, size);
    const double tjbench = TjbenchRate(jpg);
    // The folder is removed only after every decoder has read both pictures.
    Run("rm -rf '" + dir + "'");

    std::printf("%ux%u to RGBA, megapixels a second (best run)\n", size, size);
    // Each ratio is guarded, printing 0 when the reference rate is 0.
    std::printf("  PNG : ours %.1f, Pillow %.1f, ratio %.2f\n", ourPng, pillowPng,
                pillowPng > 0 ? ourPng / pillowPng : 0.0);
    std::printf("  JPEG: ours %.1f, Pillow %.1f, ratio %.2f; tjbench %.1f, ratio %.2f\n", ourJpeg, pillowJpeg,
                pillowJpeg > 0 ? ourJpeg / pillowJpeg : 0.0, tjbench, tjbench > 0 ? ourJpeg / tjbench : 0.0);
    return 0;
}
