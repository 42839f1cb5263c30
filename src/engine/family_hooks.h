#pragma once
// The entry points through which start-up, the master reset, shutdown and the frame reach the
// object families above the core. Each family owns its entry points: the definitions live in
// family_hooks.cpp, where a family that is not built yet has an empty body until its engineer
// fills it in. Everything here runs on the main thread, in the order the callers give.

#include <cstdint>

namespace QEL {

class Renderer;

// ---- Vulkan back end --------------------------------------------------------------------------

// A new, not yet initialised Vulkan renderer with the script's device and instance extension
// lists appended; null while the player has no Vulkan back end.
Renderer* CreateVulkanRenderer();
// Shutdown: the script's extension lists are emptied.
void ClearVulkanExtensionLists();

// ---- wiring between the families ----------------------------------------------------------------

// Start-up in every render mode, before anything is made: how the families hear of each other's
// deletions (images of their users, texts and sprites of their tweens and skeletons) and how the
// draw list, the input update and the physics step reach them. Programs without a window make
// the same objects, so they need the same wiring.
void InstallFamilyHooks();

// ---- 2D scene (images, sprites, texts, fonts, particles, the draw list) -----------------------

// Start-up: the immediate line batch, the default font images "/ascii.png" and "/asciiExt.png",
// the print text (capacity 100, depth 0), default wrap U and V 0.
void Scene2DStartUp();
// Print-text defaults: left aligned, white, size virtual width ÷ 30, spacing 0, at (0, 0), fixed
// to the screen, print-size flag cleared, the default font images.
void ResetPrintText();
// After a display change: the print text is refreshed; with virtualResolution and no print size
// set by the script, the print size becomes virtual width ÷ 30.
void RefreshPrintText(bool virtualResolution);
// Master reset, before the objects go: new default fonts off, default filters linear, default
// wrap clamp, the built-in default font images back.
void ResetScene2DDefaults();
// Master reset: deletes every image, sprite, text, font, 2D particle emitter and edit box,
// emptying each table, and empties the draw list.
void DeleteScene2DObjects();
// Master reset: mipmap generation off.
void ResetScene2DSettings();
// Shutdown: empties the draw list.
void Scene2DCleanUp();
// Frame.
void UpdateAnimatedImages();
void UpdateScene2D(float time);                              // draw-list sprites, 2D particle emitters, texts
void DrawScene2D(int depthLimit, bool front);                // the draw list's back or front pass
void FlushDrawBatch();                                       // queued lines, boxes and ellipses
void DiscardDrawBatch();                                     // drops them (the screen is cleared)
void DrawClearColorArea(float red, float green, float blue); // the display area in the clear colour
// The print text made by Scene2DStartUp, for the print commands and the front pass.
bool PrintTextExists();
void SetPrintTextColor(int red, int green, int blue, int alpha); // cText::SetColor
void SetPrintTextSize(float size);                               // cText::SetSize
void SetPrintTextSpacing(float spacing);                         // cText::SetSpacing
// Font ID 0: the built-in default font. Otherwise the font of that ID in the font table; false
// (the print text unchanged) when there is none.
bool SetPrintTextFont(int fontId);
// Front pass: the print text takes the text and is drawn.
void DrawPrintTextWith(const char* text);

// ---- print (the print buffer and its commands) -------------------------------------------------

// The buffer itself and the print commands are engine/print_buffer.h and print_commands.cpp.
// Front pass: the print text takes the print buffer's text, is drawn, and the buffer empties.
void DrawPrintText();
// Master reset: empty buffer, print-size flag cleared, white print colour.
void ResetPrint();
// PRINT: the text and a line break go into the print buffer.
void PrintLine(const char* text);

// ---- 2D physics -------------------------------------------------------------------------------

// Start-up: the world (gravity 0, 10) with its destruction listener, ground body, the four walls,
// the debug drawer and its shader.
void Physics2DStartUp();
// Master reset: joints and forces tables emptied, walls and world destroyed, a new world with
// ground body and walls, collision results cleared, the physics settings' defaults.
void ResetPhysics2D();
void StepPhysics2D(float time); // STEPPHYSICS
void DrawPhysicsDebug();        // when physics debug drawing is on
void RebuildPhysicsWalls();
void DestroyPhysicsWalls();
// Shutdown, before the default shaders and the renderer go: the debug drawer frees its renderer
// objects and forgets its shader; the world goes with its forces and joints.
void Physics2DCleanUp();

// ---- 2D animation -----------------------------------------------------------------------------

void UpdateAnim2D(float time); // 2D skeletons
// Master reset and shutdown: 2D skeletons, playing tween instances, tweens and tween chains deleted.
void ResetAnim2D();

// ---- 3D scene ---------------------------------------------------------------------------------

// Camera 1 at (0, 10, -20) looking at the origin, current camera, "qel_ShadowParams" from it.
void CreateDefaultCamera();
// Start-up: sun colour (1, 1, 1), direction (-0.3714, -0.7428, 0.5571), active; ambient 0.3.
void Scene3DStartUp();
// Master reset: shadows, object manager lists, 3D objects, cameras, 3D particle emitters, point
// lights, sun and ambient, fog and the sky box back to their defaults (camera 1 is made by the
// caller).
void ResetScene3D();
void UpdateCameraAspects(float aspect);
// Shutdown: every camera deleted, no current camera.
void Scene3DCleanUp();
// Every camera's projection flipped in Y, or back, for an image render target whose rows the
// renderer stores upside down.
void SetCameraRenderTargetFlip(int on);
void UpdateScene3D(float time); // object manager and 3D particle emitters
void RenderShadowMap();
void DrawScene3D(); // object manager and 3D particle emitters

// ---- 3D physics -------------------------------------------------------------------------------

// Master reset: the 3D physics world when one exists and every 3D physics table; the Vector3
// handles stay.
void ResetPhysics3D();
// Shutdown: the reset's work and the Vector3 handles.
void Physics3DCleanUp();

// ---- sound, music and video -------------------------------------------------------------------

void MediaStartUp();  // the sound manager
void MediaShutdown(); // video, sounds, music and the sound system
// Master reset: video and device camera stopped, music slots and OGG music cleared, every
// sound stopped and freed.
void ResetMedia();
void UpdateMusicStreams();
void UpdateVideoFrames(); // video and device camera frames
// The main window's handler for the file music player's end events.
void MusicPlayerEvents(intptr_t param);

// The debugger's pause and resume of a running app (PauseAppMedia, ResumeAppMedia), one step per
// media family: every sound stopped (STOPSOUND with 0); the music paused when it plays, and
// played again on resume if it was paused here; the same for the video (GETVIDEOPLAYING is 1).
// The resume after such a pause also signals the app's resume (OnAppResumed).
void PauseAppMedia();
void ResumeAppMedia();
void StopAppSounds();
void PauseAppMusic();
void ResumeAppMusic();
void PauseAppVideo();
void ResumeAppVideo();

// ---- networking -------------------------------------------------------------------------------

// Shutdown and master reset: networks, broadcast listeners, sockets, socket listeners and UDP
// listeners deleted.
void DeleteNetworkObjects();
// Master reset only: network messages and HTTP connections deleted.
void DeleteNetworkMessagesAndHttp();

// ---- foundation families not yet built -----------------------------------------------------------

void DeleteAllZipFiles();

// ---- input, platform services, adverts ----------------------------------------------------------

// Start-up: mouse 0's record, joystick detection, sensors.
void InputStartUp();
void InputShutdown(); // sensors and location released
// The three key-state arrays cleared.
void ClearKeyArrays();
void CreateTextInputOverlay();
void UpdateInputState();          // SWAP: joysticks, virtual controls, touches, pointer, keys
void ReleaseUnheldModifierKeys(); // SWAP: key-ups for modifiers no longer held
void DrawVirtualControls();
void DrawTextInputOverlay();
// Master reset: raw mouse visible, sensor readings, keys, virtual controls, pointer, touches,
// mice, keyboard joystick, text input.
void ResetInput();
// Master reset: all four orientations allowed, the orientation-set flag cleared.
void ResetPlatformServices();
void ClearFrameResumed();
void PollNotifications(); // every SWAP; the poll keeps its own pace of script time
// Adverts: the master reset deletes the advert and empties the identifiers.
void ResetAdverts();
void UpdateHouseAdvert();
void DrawAdvert();

// ---- pointer and joystick queries of the player's exit gestures and exit prompt ---------------------

bool GetPointerPressed(); // a fresh press in this frame
bool GetPointerHeld();
float GetPointerX(); // virtual units
float GetPointerY();
// Raw joystick 1 exists and its buttons 9, 10, 5 and 6 are all down.
bool GetJoystickExitButtonsDown();

} // namespace QEL
