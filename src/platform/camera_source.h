#pragma once
// Video capture devices. The device rule: the first "videoN" node of the node folder (/dev), in
// number order, that reports video capture. Frames come as bottom-up BGR24 rows at the device's
// size (capped to kMaxVideoSide; 640 x 480 when the device does not tell).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QEL {

enum class CameraLookup {
    Found,
    NoDevice,     // no node at all
    NoneSuitable, // nodes, but none captures video
};

// The device rule; device receives what CameraSource::Open takes.
CameraLookup FindCameraDevice(std::string& device);

// Test switches (in-process only): the folder holding the nodes (null: "/dev"), and a lavfi
// filter graph ("testsrc=size=64x48,realtime", null: none; its realtime filter paces it as a
// device would be) that the device rule then finds as the device, read and converted on the
// same path as a real one.
void SetCameraNodeFolder(const char* folder);
void SetCameraTestSource(const char* graph);

class CameraSource {
public:
    // Opens the device within a few seconds; null on failure, with a reason in error.
    static std::unique_ptr<CameraSource> Open(const std::string& device, std::string& error);

    virtual ~CameraSource() = default;
    // Whether the device stated its frame size (else 640 x 480 is used).
    virtual bool SizeKnown() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Waits for the next frame and writes it to out (at most size bytes); false once the device
    // has gone or Interrupt was called. Reads wait at most a few seconds.
    virtual bool ReadFrame(std::uint8_t* out, std::size_t size) = 0;
    // From another thread: a waiting or later ReadFrame returns false.
    virtual void Interrupt() = 0;
};

} // namespace QEL
