#pragma once
// Shadow mapping from the sun: the engine-wide settings, the depth targets and the pass that
// renders every caster into them and fills the shadow shader constants.

#include "renderer/renderer.h"

namespace QEL {

class cImage;

struct ShadowSettings {
    int mode = 0;
    int width = 1024, height = 1024;
    int smoothing = 1;
    float range = -1.0f;
    float bias = 0.001f;
    float cascade[3] = {0.125f, 0.25f, 0.5f};
    float lightStep = 0.0f;
    int polygonsDrawn = 0;
};
const ShadowSettings& GetShadowSettings();

// The render state every caster draws with during the pass.
RenderState& ShadowRenderState();

// The depth images (slot 0 every mode, 1-3 only after a pass in cascade mode); null when absent.
cImage* GetShadowImage(int slot);
// Deletes the frame buffers, then the images.
void FreeShadowTargets();

// qel_ShadowParams from the settings and the current camera.
void UpdateShadowParams();
// Start-up and master reset: default settings, targets freed, parameters from the camera.
void ResetShadows();

void RenderShadowPass();

} // namespace QEL
