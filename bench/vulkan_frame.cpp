// The Vulkan back end on Mesa's CPU driver (run under an X display, e.g. xvfb-run):
//  - 600 frames of a 500 x 500 window, each uploading one full-window image, vertical sync off
//    (mailbox), against vkcube drawing 600 frames in mailbox mode on the same display. vkcube's
//    time per frame is taken from two runs (600 and 100 frames) so that its start-up drops out.
//  - 100,000 mixed buffer allocations and frees through our allocator against a
//    vkAllocateMemory and vkFreeMemory for each.
// Prints one comparison table (both sides measured in the same run, wall time), then runs the
// Google Benchmark case of the allocator.
#include "foundation/app_errors.h"
#include "platform/window.h"
#include "renderer/vulkan/vulkan_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Quiet(const char*) {}

struct Started {
    QEL::NativeWindow* window = nullptr;
    QEL::VulkanRenderer* renderer = nullptr;

    bool Start(int width, int height) {
        QEL::InstallErrorHandler(&Quiet);
        QEL::InstallWarningHandler(&Quiet);
        QEL::SetErrorMode(1);
        QEL::NativeWindowDesc desc;
        desc.title = "QEL Vulkan bench";
        desc.clientWidth = width;
        desc.clientHeight = height;
        desc.api = QEL::WindowGraphicsApi::Vulkan;
        window = QEL::CreateNativeWindow(desc);
        if (!window) return false;
        QEL::GetVulkanTestOptions().allowCpuDevice = true;
        renderer = new QEL::VulkanRenderer();
        // The chain stops at the first step that returns nonzero; a false result still leaves both
        // pointers set, so the destructor cleans up whatever was made.
        return renderer->Init() == 0 && renderer->SetupWindow(nullptr, window, width, height) == 0 &&
               renderer->Setup() == 0;
    }
    // The renderer is cleaned up and deleted before the window it was set up on is destroyed, and
    // each only if Start got far enough to make it.
    ~Started() {
        if (renderer) {
            renderer->CleanUp();
            delete renderer;
        }
        if (window) QEL::DestroyNativeWindow(window);
    }
};

// Returns the mean wall time of one frame over `frames` frames. The image is created once, outside
// the timing, and only its upload, a clear and a present are timed each frame.
double OurFrameSeconds(QEL::VulkanRenderer* renderer, int frames) {
    constexpr int kSize = 500;
    // 500 x 500 RGBA8 pixels at 4 bytes each is 1,000,000 bytes, all zero at first.
    std::vector<std::uint8_t> pixels(kSize * kSize * 4);
    QEL::ImageHandle image = nullptr;
    renderer->CreateImage2D(QEL::kImageFormatRGBA8, kSize, kSize, pixels.data(), 0, &image);
    renderer->SetVSync(0);
    // One present before the clock starts, so the first frame's one-time work is not counted.
    renderer->Swap();
    auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        // Changes the first byte of pixel f, so each upload carries different contents: frame 3
        // writes byte 12. The index wraps only after 250,000 frames.
        pixels[static_cast<size_t>(f) * 4 % pixels.size()] = static_cast<std::uint8_t>(f);
        renderer->UpdateSubImage2D(image, 0, 0, 0, kSize, kSize, pixels.data());
        renderer->ClearRenderTarget(0.1f, 0.2f, 0.3f, 1.0f);
        renderer->Swap();
    }
    // Divides the whole loop's time by `frames`, which must be nonzero.
    double seconds = Seconds(start) / frames;
    renderer->DeleteImage(image, 0);
    return seconds;
}

// Returns the wall time of one whole vkcube run, start-up included, with its output discarded. It
// returns -1 when the shell command exits with a nonzero status.
double VkcubeSeconds(int frames) {
    std::string command =
        "vkcube --c " + std::to_string(frames) + " --present_mode 1 --width 500 --height 500 >/dev/null 2>&1";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1.0;
    return Seconds(start);
}

// The same stream of buffer sizes and frees for both sides: up to 2,000 live at a time.
struct Operation {
    // True for a free; a free's size is 0.
    bool free;
    // Index into each side's slot vector. Slots are numbered in order of allocation and are never
    // reused.
    std::uint32_t slot;
    VkDeviceSize size;
};

// The fixed seed gives every run and both sides the same stream. While any block is live, each
// step frees one with odds of one half, and it always frees at 2,000 live blocks. The loop ends
// after `allocations` allocations, and the final loop frees what is left. Every allocation is
// therefore freed exactly once, and each slot number is below ops.size().
std::vector<Operation> MixedOperations(int allocations) {
    std::mt19937 random(7);
    std::vector<Operation> ops;
    std::vector<std::uint32_t> liveSlots;
    std::uint32_t nextSlot = 0;
    int made = 0;
    while (made < allocations) {
        if (liveSlots.size() >= 2000 || (!liveSlots.empty() && random() % 2 == 0)) {
            size_t at = random() % liveSlots.size();
            ops.push_back({true, liveSlots[at], 0});
            // Removes the chosen slot by moving the last one into its place. This keeps each free
            // O(1), although the order of liveSlots changes.
            liveSlots[at] = liveSlots.back();
            liveSlots.pop_back();
        } else {
            static const VkDeviceSize kSizes[] = {256, 1024, 4096, 16384, 65536, 262144};
            // A size is one of six powers of two plus 0 to 199 bytes, for example 4096 + 137 =
            // 4233, so most sizes are not round.
            ops.push_back({false, nextSlot, kSizes[random() % 6] + random() % 200});
            liveSlots.push_back(nextSlot++);
            ++made;
        }
    }
    for (std::uint32_t slot : liveSlots) ops.push_back({true, slot, 0});
    return ops;
}

// The request's result is not checked, and the timing covers only the Allocate and Free calls.
double OurAllocatorSeconds(QEL::GpuMemoryAllocator* allocator, const std::vector<Operation>& ops,
                           std::uint32_t typeBits) {
    std::vector<QEL::GpuAllocation*> slots(ops.size(), nullptr);
    auto start = Clock::now();
    for (const Operation& op : ops) {
        if (op.free) {
            allocator->Free(slots[op.slot]);
        } else {
            allocator->Allocate({op.size, 256, typeBits}, QEL::GpuMemoryUsage::GpuOnly, true, -1, false,
                                &slots[op.slot]);
        }
    }
    return Seconds(start);
}

// Makes one driver allocation of exactly op.size bytes in memory type `type` for each allocation,
// and frees it by the handle kept in its slot.
double DriverAllocatorSeconds(VkDevice device, const std::vector<Operation>& ops, std::uint32_t type) {
    std::vector<VkDeviceMemory> slots(ops.size(), VK_NULL_HANDLE);
    auto start = Clock::now();
    for (const Operation& op : ops) {
        if (op.free) {
            QEL::vkFreeMemory(device, slots[op.slot], nullptr);
        } else {
            VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, op.size, type};
            QEL::vkAllocateMemory(device, &info, nullptr, &slots[op.slot]);
        }
    }
    return Seconds(start);
}

// Set in main before the Google Benchmark cases run, so BM_AllocatorMixed can reach the renderer.
// It is null until then.
Started* g_started = nullptr;

// The 10,000-allocation stream is built outside the timed loop. Items count allocations only, not
// the frees.
void BM_AllocatorMixed(benchmark::State& state) {
    std::vector<Operation> ops = MixedOperations(10000);
    for (auto _ : state) OurAllocatorSeconds(g_started->renderer->Allocator(), ops, 0xFFFFFFFF);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AllocatorMixed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    Started started;
    if (!started.Start(500, 500)) {
        std::fprintf(stderr, "no Vulkan window (run under an X display)\n");
        return 1;
    }
    g_started = &started;
    double ours = OurFrameSeconds(started.renderer, 600);
    double cube600 = VkcubeSeconds(600);
    double cube100 = VkcubeSeconds(100);
    std::printf("%-52s %12s\n", "case", "ms");
    std::printf("%-52s %12.3f\n", "QEL: frame with a 500x500 upload (mailbox)", ours * 1000.0);
    // Subtracting the 100-frame run from the 600-frame run leaves 500 frames without start-up. For
    // example, runs of 3.0 s and 1.0 s give 2.0 / 500 = 4 ms a frame.
    if (cube600 > 0 && cube100 > 0) {
        std::printf("%-52s %12.3f\n", "vkcube --present_mode 1: frame (600 - 100 frames)",
                    (cube600 - cube100) / 500.0 * 1000.0);
        std::printf("%-52s %12.3f\n", "vkcube --present_mode 1: whole run / 600", cube600 / 600.0 * 1000.0);
    } else {
        std::printf("vkcube did not run\n");
    }

    std::vector<Operation> ops = MixedOperations(100000);
    // The type index that our allocator's lookup picks for GpuOnly from any type bit; the driver
    // side allocates in this same type.
    std::int32_t type =
        started.renderer->Allocator()->FindMemoryType(0xFFFFFFFF, QEL::GpuMemoryUsage::GpuOnly);
    double pooled = OurAllocatorSeconds(started.renderer->Allocator(), ops, 0xFFFFFFFF);
    double driver = DriverAllocatorSeconds(started.renderer->Device(), ops, static_cast<std::uint32_t>(type));
    std::printf("%-52s %12.3f\n", "QEL allocator: 100,000 mixed allocations and frees", pooled * 1000.0);
    std::printf("%-52s %12.3f\n", "vkAllocateMemory each: the same", driver * 1000.0);
    // A value above 1 means the per-allocation driver calls took longer than our allocator.
    std::printf("%-52s %12.1f\n", "ratio (driver / ours)", driver / pooled);

    // Flags are parsed only here, after the table. The registered case still uses `started`, which
    // lives until main returns.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
