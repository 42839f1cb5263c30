#pragma once
// The device camera: streamed into an engine image (SETDEVICECAMERATOIMAGE), or shown on the
// image-capture screen, which the engine draws itself on the main window (the camera picture
// above a 48-pixel strip holding the "Capture" and "Cancel" buttons) while the main loop runs no
// frames. A capture thread per open device copies each frame under the camera lock; the main
// thread converts and uploads.

#include <cstdint>

namespace QEL {

class cImage;

// Once per frame from SWAP, after the video's upkeep.
void UpdateDeviceCameraImage();
// Master reset: the stream cleared (as SETDEVICECAMERATOIMAGE with image 0).
void ResetDeviceCamera();
// Exit: the stream cleared and the capture screen closed.
void ShutdownDeviceCamera();
// The script deleted an image: the camera stops uploading into it.
void CameraImageDeleted(cImage* image);

// The capture screen's window hooks: draw it (the idle step), a left press at window pixel
// (x, y) (the buttons act as controls 124 and 125), and a close request (the screen closes, so the
// program's frames run again and can see the quit).
void DrawImageCaptureScreen();
void ClickImageCaptureScreen(int x, int y);
void CloseImageCaptureScreen();
// For tests: whether the open screen's camera has delivered a frame (a capture can succeed).
bool ImageCaptureScreenHasFrame();

// Fills the capture screen's window hooks and the image-deleted notice of video and camera.
void InstallVideoAndCameraHooks();

// The control IDs of the capture screen's buttons.
inline constexpr int kCaptureButtonId = 124;
inline constexpr int kCancelButtonId = 125;
// Acts as the main window's command handler for a button of the screen.
void ImageCaptureCommand(int control);

} // namespace QEL
