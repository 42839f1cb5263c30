#pragma once
// The master reset: deletes every object of every family and puts every engine default back, so
// that the player can run a second program in a clean engine. Main thread only.

namespace QEL {

// The master reset.
void ResetEngineDefaults();
// Print-text defaults and cleared key arrays (start-up and reset).
void ResetPrintAndKeys();
// Puts back the write root saved at start-up (the player returns to waiting for the IDE).
void ResetForAppRestart();
// "qel_DLightDir", "qel_DLightColor" and "qel_LightAmbient" from the default sun and ambient.
void ResetSunAndAmbientConstants();

} // namespace QEL
