// The image chooser (the system's open-file dialog through platform/file_chooser.h) and printing.
// Printing has no dialog here: the page, A4 at 300 dots per inch, is composed as an image and
// handed to the printing system's lp by argument vector; without lp the print is refused with a
// warning.
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "platform/file_chooser.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "scene2d/image.h"
#include "scene2d/image_chooser.h"
#include "scene2d/image_codecs.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QEL {

namespace {

// A4 at 300 dots per inch.
constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;
// How long a print waits for lp to take the page before the spool file is dropped.
constexpr int kPrintWaitMs = 30000;

bool g_choosing = false;
std::unique_ptr<cImage> g_chosen;

int Nearest(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// The page with the image drawn at (margin, margin) in the placed size, nearest pixel sampling.
std::vector<std::uint8_t> ComposePage(const std::uint8_t* rgba, int width, int height,
                                      const PrintPlacement& at) {
    std::vector<std::uint8_t> page(std::size_t(kPageWidth) * kPageHeight * 4, 255);
    for (int py = 0; py < at.height && at.y + py < kPageHeight; ++py) {
        const int sy = std::min(height - 1, static_cast<int>(std::int64_t(py) * height / at.height));
        std::uint8_t* row = page.data() + (std::size_t(at.y + py) * kPageWidth + std::size_t(at.x)) * 4;
        for (int px = 0; px < at.width && at.x + px < kPageWidth; ++px) {
            const int sx = std::min(width - 1, static_cast<int>(std::int64_t(px) * width / at.width));
            const std::uint8_t* from = rgba + (std::size_t(sy) * width + sx) * 4;
            std::copy(from, from + 3, row + std::size_t(px) * 4);
        }
    }
    return page;
}

void SendToPrinter(const std::string& lp, const std::vector<std::uint8_t>& page) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qel-print-XXXXXX.png").string();
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
        ReportWarning("Failed to print image, could not write the page");
        return;
    }
    close(fd);
    if (!WritePngFile(pattern.c_str(), kPageWidth, kPageHeight, page.data())) {
        unlink(pattern.c_str());
        ReportWarning("Failed to print image, could not write the page");
        return;
    }
    const int pid = StartChildProcess(lp, {"lp", "-t", "Image", "--", pattern});
    // lp copies the file into the spool before it ends; the page file goes after that.
    for (int waited = 0; pid > 0 && IsProcessRunning(pid) && waited < kPrintWaitMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid > 0 && IsProcessRunning(pid)) KillChildProcess(pid);
    unlink(pattern.c_str());
    if (pid <= 0) ReportWarning("Failed to print image, lp could not start");
}

} // namespace

PrintPlacement PlaceOnPage(int width, int height, float size, int pageWidth, int pageHeight) {
    const double f = std::clamp(size, 0.0f, 100.0f) * 0.0095;
    PrintPlacement at;
    at.x = at.y = std::min(Nearest(pageWidth * 0.025), Nearest(pageHeight * 0.025));
    if (width <= 0 || height <= 0) return at;
    const double aspect = static_cast<double>(height) / width;
    if (static_cast<double>(pageHeight) / pageWidth >= aspect) {
        at.width = Nearest(pageWidth * f);
        at.height = Nearest(at.width * aspect);
    } else {
        at.height = Nearest(pageHeight * f);
        at.width = Nearest(at.height / aspect);
    }
    return at;
}

void PrintImage(const cImage& image, float size) {
    // Printing belongs to a windowed app; a player without its window prints nothing.
    if (!GetMainWindowHandle() || !image.GetTexture()) return;
    const std::string lp = FindProgramInPath("lp");
    if (lp.empty()) {
        ReportWarning("Failed to print image, no printing system (lp) is installed");
        return;
    }
    std::uint8_t* raw = nullptr;
    const std::int32_t bytes = image.GetRawData(&raw);
    std::unique_ptr<std::uint8_t[]> pixels(raw);
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    if (bytes <= 0 || !raw || std::int64_t(width) * height * 4 > bytes) {
        ReportWarning("Failed to get image data");
        return;
    }
    const PrintPlacement at = PlaceOnPage(width, height, size, kPageWidth, kPageHeight);
    SendToPrinter(lp, ComposePage(raw, width, height, at));
}

// ---- commands ----

int SHOWCHOOSEIMAGESCREEN_L_0() {
    if (g_choosing) return 1;
    g_chosen.reset();
    g_choosing = true;
    std::string pictures;
    if (!GetPicturesFolder(pictures)) pictures.clear();
    const FileChooserOutcome outcome = ShowOpenFileChooser("Image Files", "*.jpg;*.png;*.bmp", pictures);
    if (outcome.chosen) {
        g_chosen = std::make_unique<cImage>();
        g_chosen->Load(("raw:" + outcome.path).c_str(), false);
    } else {
        ReportWarningF("Open File Dialog Error: %d", outcome.errorCode);
    }
    g_choosing = false;
    return 1;
}

int ISCHOOSINGIMAGE_L_0() {
    return g_choosing ? 1 : 0;
}

int GETCHOSENIMAGE_L_0() {
    if (g_choosing || !g_chosen) return 0;
    const std::uint32_t id = ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to choose image - no free image IDs found");
        return 0;
    }
    g_chosen->id = id;
    ImageTable().Insert(g_chosen.release(), id);
    return static_cast<int>(id);
}

void PRINTIMAGE_0_L_F(int imageId, float size) {
    const cImage* image = ImageTable().Find(static_cast<std::uint32_t>(imageId));
    if (!image) {
        ReportError(("Failed to print image " + std::to_string(static_cast<std::uint32_t>(imageId)) +
                     " - image does not exist ")
                        .c_str());
        return;
    }
    PrintImage(*image, size);
}

void ReleaseChosenImage() {
    g_chosen.reset();
}

} // namespace QEL
