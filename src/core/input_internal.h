#pragma once
// Between the input family's own files: the steps of the per-frame update and the resets each
// part keeps for the master reset.

#include <cstdint>

namespace QEL {

// Keyboard.
void UpdatePrevLastChar();
void RollOverKeys();
void ResetKeyboard(); // arrays, last key and both last characters; the buffer stays

// Mice and the pointer.
void CreateMouseZero();
void UpdatePointer();
void UpdateMouseEdges();
void ResetMiceAndPointer();
bool AnyTouchDown();
void SetPointerPosition(float x, float y);

// Touch.
void UpdateTouchEvents();
bool IsTouchWindowAvailable();

// Joysticks.
void UpdateJoysticks();

// Sensors.
void ResetSensorReadings();

// The generic controls' state.
void ResetGenericControls();

// A window pixel in virtual coordinates, and that virtual point in world coordinates (the hit
// tests' space).
void WindowToVirtual(int x, int y, float& vx, float& vy);
void VirtualToWorld(float vx, float vy, float& wx, float& wy);

} // namespace QEL
