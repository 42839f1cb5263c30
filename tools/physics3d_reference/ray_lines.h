#pragma once
// The vertical lines the ray benchmark casts, shared by the player's side and the reference
// program: ray i of a frame runs from y 400 to y -400 at a place spread over the tray.

inline void RayLine(int frame, int i, float from[3], float to[3]) {
    const int k = i * 7919 + frame * 104729;
    const float x = static_cast<float>(k % 997) * 0.9f - 450.0f;
    const float z = static_cast<float>((k / 997) % 991) * 0.9f - 450.0f;
    from[0] = to[0] = x;
    from[1] = 400.0f;
    to[1] = -400.0f;
    from[2] = to[2] = z;
}
