/*
 * Finds and opens a camera through FFmpeg. FindCameraDevice scans a node folder for videoN entries
 * whose driver reports video capture, or names a lavfi graph when a test source is set, and
 * returns the choice as a prefixed device string. CameraSource::Open loads the capture libraries
 * and passes that string to FfmpegCameraSource::Start, which opens the input, picks the best video
 * stream and fixes the output size. ReadFrame then feeds packets to the decoder until one frame
 * converts into a bottom-up BGR24 image. The node folder and the test graph are process-wide and
 * share one mutex.
 */
#include "platform/camera_source.h"
#include "platform/linux/ffmpeg_support.h"
#include "platform/video_decoder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace QEL {

namespace {

constexpr auto kOpenLimit = std::chrono::seconds(4);
// A device that delivers nothing for this long counts as gone.
constexpr auto kReadLimit = std::chrono::seconds(4);
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr const char* kTestPrefix = "lavfi:";
constexpr const char* kDevicePrefix = "v4l2:";

// Guards g_nodeFolder and g_testSource, which the setters below may change while FindCameraDevice
// reads them.
std::mutex g_switchLock;
std::string g_nodeFolder = "/dev";
std::string g_testSource;

bool CapturesVideo(const std::string& path) {
    // Opened only to ask for capabilities; a node that cannot be opened or cannot answer
    // VIDIOC_QUERYCAP counts as not capturing.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability caps{};
    const bool asked = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    close(fd);
    if (!asked) return false;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole device, so a camera's non-capture nodes would otherwise pass too.
    const std::uint32_t node =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (node & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// The numbers of the "videoN" entries of the folder, in order.
std::vector<long> VideoNodes(const std::string& folder) {
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return numbers;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // A digit must follow "video" and nothing may follow the number: video0 and video12 count,
        // video1a does not.
        if (std::strncmp(name, "video", 5) != 0 || name[5] < '0' || name[5] > '9') continue;
        char* end = nullptr;
        const long n = std::strtol(name + 5, &end, 10);
        if (*end == '\0') numbers.push_back(n);
    }
    closedir(dir);
    // A numeric sort puts video2 before video10, so FindCameraDevice tries the lowest-numbered
    // node first.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

class FfmpegCameraSource final : public CameraSource {
public:
    // FFmpeg's free functions take null, and every member starts null, so an object whose Start
    // failed partway is released the same way.
    ~FfmpegCameraSource() override {
        ffmpeg.sws_freeContext(scaler_);
        ffmpeg.avcodec_free_context(&codec_);
        ffmpeg.avformat_close_input(&format_);
        ffmpeg.av_packet_free(&packet_);
        ffmpeg.av_frame_free(&frame_);
    }

    bool Start(const std::string& device, std::string& error) {
        // The prefix picks the input: "lavfi:" is cut off and the rest goes to lavfi as a graph;
        // otherwise five characters are cut, so "v4l2:/dev/video0" opens /dev/video0 through
        // video4linux2.
        const bool test = device.rfind(kTestPrefix, 0) == 0;
        const char* inputName = test ? "lavfi" : "video4linux2";
        const std::string url = device.substr(std::strlen(test ? kTestPrefix : kDevicePrefix));
        const AVInputFormat* input = ffmpeg.av_find_input_format(inputName);
        if (!input) {
            error = "no capture input";
            return false;
        }
        format_ = ffmpeg.avformat_alloc_context();
        if (!format_) return false;
        // The limit is set and attached before avformat_open_input, so the open itself runs under
        // kOpenLimit.
        deadline_.Set(kOpenLimit);
        deadline_.Attach(format_);
        // On failure FFmpeg frees the context and nulls format_, so the destructor does not close
        // it again.
        if (ffmpeg.avformat_open_input(&format_, url.c_str(), input, nullptr) < 0) {
            error = "the device could not be opened";
            return false;
        }
        if (ffmpeg.avformat_find_stream_info(format_, nullptr) < 0) {
            error = "the device gave no stream";
            return false;
        }
        stream_ = ffmpeg.av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int code = 0;
        if (stream_ >= 0) codec_ = OpenStreamDecoder(format_->streams[stream_], code);
        if (!codec_) {
            error = "the device gave no video";
            return false;
        }
        const AVCodecParameters* params = format_->streams[stream_]->codecpar;
        // An unknown size falls back to 640 by 480; a known one is clamped per side, so clamping
        // one side changes the aspect ratio.
        sizeKnown_ = params->width > 0 && params->height > 0;
        width_ = sizeKnown_ ? std::min(params->width, kMaxVideoSide) : kDefaultWidth;
        height_ = sizeKnown_ ? std::min(params->height, kMaxVideoSide) : kDefaultHeight;
        packet_ = ffmpeg.av_packet_alloc();
        frame_ = ffmpeg.av_frame_alloc();
        // This allocation failure, like the one of avformat_alloc_context, returns false with
        // error left as it was.
        return packet_ && frame_;
    }

    bool SizeKnown() const override { return sizeKnown_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // Each turn first takes a decoded frame; only when the decoder asks for input (EAGAIN) is the
    // next packet read, and packets of other streams are dropped. Any other decoder result, a read
    // failure or an interrupt returns false.
    bool ReadFrame(std::uint8_t* out, std::size_t size) override {
        for (;;) {
            // Some inputs (lavfi) never ask the interrupt callback.
            if (interrupted_.load()) return false;
            const int received = ffmpeg.avcodec_receive_frame(codec_, frame_);
            if (received == 0) {
                const bool made = Convert(out, size);
                ffmpeg.av_frame_unref(frame_);
                // A frame that cannot convert (no size, or out too small) is dropped and the next
                // one tried.
                if (made) return true;
                continue;
            }
            if (received != AVERROR(EAGAIN)) return false;
            // Renewed before every read, so the limit covers the wait for one packet rather than
            // for a whole frame.
            deadline_.Set(kReadLimit);
            const int read = ffmpeg.av_read_frame(format_, packet_);
            // EAGAIN from the input means no packet yet; the loop retries at once, checking the
            // interrupt flag each turn.
            if (read == AVERROR(EAGAIN)) continue;
            if (read < 0) return false;
            if (packet_->stream_index == stream_) ffmpeg.avcodec_send_packet(codec_, packet_);
            ffmpeg.av_packet_unref(packet_);
        }
    }

    // May run on another thread, which is why interrupted_ is atomic; the flag stops ReadFrame at
    // its next turn.
    void Interrupt() override {
        interrupted_.store(true);
        deadline_.Cancel();
    }

private:
    // Bottom-up BGR24: the scaler writes from the last row upward.
    bool Convert(std::uint8_t* out, std::size_t size) {
        // out must hold width_ * 3 * height_ bytes with no row padding: 640 by 480 needs 921600.
        const std::size_t row = static_cast<std::size_t>(width_) * 3;
        if (frame_->width <= 0 || frame_->height <= 0 || size < row * static_cast<std::size_t>(height_))
            return false;
        // The cached context is rebuilt only when the source size or pixel format differs from the
        // last call, so a format change mid-stream still converts.
        scaler_ = ffmpeg.sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                              static_cast<AVPixelFormat>(frame_->format), width_, height_,
                                              AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return false;
        // Writing starts at the last row with a negative stride, so the first source row lands at
        // the bottom: at 640 wide the first plane points at out + 1920 * 479.
        std::uint8_t* planes[4] = {out + row * static_cast<std::size_t>(height_ - 1), nullptr, nullptr,
                                   nullptr};
        int strides[4] = {-static_cast<int>(row), 0, 0, 0};
        ffmpeg.sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        return true;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    FfmpegDeadline deadline_;
    std::atomic<bool> interrupted_{false};
    int stream_ = -1;
    bool sizeKnown_ = false;
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
};

} // namespace

// A set test graph wins over real devices. The folder is copied under the lock so the scan runs
// without holding it; NoDevice means no videoN entry at all, NoneSuitable that entries exist but
// none captures.
CameraLookup FindCameraDevice(std::string& device) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(g_switchLock);
        if (!g_testSource.empty()) {
            device = kTestPrefix + g_testSource;
            return CameraLookup::Found;
        }
        folder = g_nodeFolder;
    }
    const std::vector<long> nodes = VideoNodes(folder);
    if (nodes.empty()) return CameraLookup::NoDevice;
    for (long n : nodes) {
        const std::string path = folder + "/video" + std::to_string(n);
        if (CapturesVideo(path)) {
            device = kDevicePrefix + path;
            return CameraLookup::Found;
        }
    }
    return CameraLookup::NoneSuitable;
}

void SetCameraNodeFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(g_switchLock);
    // Null restores /dev.
    g_nodeFolder = folder ? folder : "/dev";
}

void SetCameraTestSource(const char* graph) {
    std::lock_guard<std::mutex> lock(g_switchLock);
    // Null or empty clears the test source, so real nodes are scanned again.
    g_testSource = graph ? graph : "";
}

std::unique_ptr<CameraSource> CameraSource::Open(const std::string& device, std::string& error) {
    // Before a source exists: its destructor calls the libraries.
    if (!LoadFfmpegCapture()) {
        error = "the capture libraries could not be loaded";
        return nullptr;
    }
    auto source = std::make_unique<FfmpegCameraSource>();
    // A failed Start frees the partly built source here, its destructor releasing whatever Start
    // had allocated.
    if (!source->Start(device, error)) return nullptr;
    return source;
}

} // namespace QEL
