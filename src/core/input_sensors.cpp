// Motion and environment sensors and the location. A Linux desktop has none of them: every exists
// flag stays 0 and every reading 0.0 unless a source publishes readings. The accelerometer and
// gyroscope axes are remapped to the screen orientation at each read; the stored readings stay raw.
#include "commands/command_handlers.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "foundation/maths.h"

namespace QEL {
namespace {

// The one store that every reader and command uses; its float readings are std::atomic<float>, as
// ResetSensorReadings shows, so a source can publish while commands read.
SensorReadings g_readings;
// Null until SetLocationReader installs one; while it stays null, PollLocation reports no GPS.
LocationReader g_locationReader = nullptr;
// Set by STARTGPSTRACKING and cleared by STOPGPSTRACKING; while set, each coordinate read polls
// the reader first, otherwise the last stored value is returned.
bool g_gpsTracking = false;
bool g_gpsExists = false;
// Orientations 1 to 4 select the axis remap; any other value makes ByOrientation return 0 and
// leaves ScreenAlignedRotation's quaternion default-built before its rotations.
int32_t g_orientation = 1;

void PollLocation() {
    float longitude = 0.0f, latitude = 0.0f, altitude = 0.0f;
    // The exists flag follows only whether a reader is installed, not whether its read succeeds.
    g_gpsExists = g_locationReader != nullptr;
    // A reader that returns false leaves the previous coordinates in place, so a failed poll keeps
    // the last fix rather than zeroing it.
    if (!g_locationReader || !g_locationReader(longitude, latitude, altitude)) return;
    g_readings.longitude = longitude;
    g_readings.latitude = latitude;
    g_readings.altitude = altitude;
}

// The value for the orientation, each entry one of the table's four cases.
float ByOrientation(float o1, float o2, float o3, float o4) {
    switch (g_orientation) {
    case 1:
        return o1;
    case 2:
        return o2;
    case 3:
        return o3;
    case 4:
        return o4;
    // Outside 1 to 4, every remapped axis reads as 0.
    default:
        return 0.0f;
    }
}

// The rotation vector turned into the screen's frame.
Quat ScreenAlignedRotation() {
    const float rx = g_readings.rotationX, ry = g_readings.rotationY;
    const float rz = g_readings.rotationZ, rw = g_readings.rotationW;
    Quat q;
    // Each case reorders and negates x and y for the orientation, while z and w pass through; for
    // example, orientation 3 turns raw (x, y) into (y, -x).
    switch (g_orientation) {
    case 1:
        q = Quat(rw, -rx, -ry, rz);
        break;
    case 2:
        q = Quat(rw, rx, ry, rz);
        break;
    case 3:
        q = Quat(rw, ry, -rx, rz);
        break;
    case 4:
        q = Quat(rw, -ry, rx, rz);
        break;
    default:
        break;
    }
    // All orientations get a 90 degree turn about global axis 0; orientations 2 to 4 then add 180,
    // 90 or -90 degrees about axis 1, and the order matters because rotations do not commute.
    q.RotateGlobalAxis(0, 90.0f);
    if (g_orientation == 2) q.RotateGlobalAxis(1, 180.0f);
    if (g_orientation == 3) q.RotateGlobalAxis(1, 90.0f);
    if (g_orientation == 4) q.RotateGlobalAxis(1, -90.0f);
    return q;
}

} // namespace

SensorReadings& GetSensorReadings() {
    return g_readings;
}

void SetLocationReader(LocationReader reader) {
    g_locationReader = reader;
}

void SetScreenOrientation(int32_t orientation) {
    g_orientation = orientation;
}

int32_t GetScreenOrientation() {
    return g_orientation;
}

void ResetSensorReadings() {
    // Only the 18 float readings are zeroed; the exists flags keep their values.
    for (std::atomic<float>* value :
         {&g_readings.accelX, &g_readings.accelY, &g_readings.accelZ, &g_readings.gyroX, &g_readings.gyroY,
          &g_readings.gyroZ, &g_readings.proximity, &g_readings.light, &g_readings.magneticX,
          &g_readings.magneticY, &g_readings.magneticZ, &g_readings.rotationX, &g_readings.rotationY,
          &g_readings.rotationZ, &g_readings.rotationW, &g_readings.longitude, &g_readings.latitude,
          &g_readings.altitude}) {
        value->store(0.0f);
    }
}

// ---- script commands ------------------------------------------------------------------------------

int GETACCELEROMETEREXISTS_L_0() {
    return g_readings.accelerometerExists;
}

int GETGYROSENSOREXISTS_L_0() {
    return g_readings.gyroscopeExists;
}

int GETMAGNETICSENSOREXISTS_L_0() {
    return g_readings.magnetometerExists;
}

int GETLIGHTSENSOREXISTS_L_0() {
    return g_readings.lightExists;
}

int GETPROXIMITYSENSOREXISTS_L_0() {
    return g_readings.proximityExists;
}

int GETROTATIONVECTORSENSOREXISTS_L_0() {
    return g_readings.rotationVectorExists;
}

int GETGPSSENSOREXISTS_L_0() {
    // Polls here so the answer follows a reader installed since the last call; a successful read
    // also updates the stored coordinates.
    PollLocation();
    return g_gpsExists ? 1 : 0;
}

float GETRAWACCELX_F_0() {
    const float x = g_readings.accelX, y = g_readings.accelY;
    // Example: with raw accel (0.2, 0.7), orientation 3 returns 0.7 and orientation 4 returns
    // -0.7.
    return ByOrientation(x, -x, y, -y);
}

float GETRAWACCELY_F_0() {
    const float x = g_readings.accelX, y = g_readings.accelY;
    // In orientations 3 and 4 the X and Y axes swap, so this reads raw x, negated in 3.
    return ByOrientation(y, -y, -x, x);
}

float GETRAWACCELZ_F_0() {
    return g_readings.accelZ;
}

float GETRAWGYROVELOCITYX_F_0() {
    const float x = g_readings.gyroX, y = g_readings.gyroY;
    // For orientations 3 and 4 the gyroscope's signs are the reverse of the accelerometer's.
    return ByOrientation(x, -x, -y, y);
}

float GETRAWGYROVELOCITYY_F_0() {
    const float x = g_readings.gyroX, y = g_readings.gyroY;
    return ByOrientation(y, -y, x, -x);
}

float GETRAWGYROVELOCITYZ_F_0() {
    return g_readings.gyroZ;
}

float GETRAWMAGNETICX_F_0() {
    return g_readings.magneticX;
}

float GETRAWMAGNETICY_F_0() {
    return g_readings.magneticY;
}

float GETRAWMAGNETICZ_F_0() {
    return g_readings.magneticZ;
}

float GETRAWLIGHTLEVEL_F_0() {
    return g_readings.light;
}

float GETRAWPROXIMITYDISTANCE_F_0() {
    return g_readings.proximity;
}

float GETRAWROTATIONVECTORX_F_0() {
    // X and Y are negated and Z and W pass through, whatever the orientation.
    return -g_readings.rotationX;
}

float GETRAWROTATIONVECTORY_F_0() {
    return -g_readings.rotationY;
}

float GETRAWROTATIONVECTORZ_F_0() {
    return g_readings.rotationZ;
}

float GETRAWROTATIONVECTORW_F_0() {
    return g_readings.rotationW;
}

float GETRAWROTATIONVECTORX2_F_0() {
    // Each of the four component commands rebuilds the whole quaternion from the current readings.
    return ScreenAlignedRotation().x;
}

float GETRAWROTATIONVECTORY2_F_0() {
    return ScreenAlignedRotation().y;
}

float GETRAWROTATIONVECTORZ2_F_0() {
    return ScreenAlignedRotation().z;
}

float GETRAWROTATIONVECTORW2_F_0() {
    return ScreenAlignedRotation().w;
}

void STARTGPSTRACKING_0_0() {
    g_gpsTracking = true;
    // Polls once at start so the coordinates are fresh before the first read.
    PollLocation();
}

void STOPGPSTRACKING_0_0() {
    g_gpsTracking = false;
}

float GETRAWGPSLATITUDE_F_0() {
    // Without tracking, this returns whatever was stored last: a published value, the start poll's
    // value, or 0 after a reset.
    if (g_gpsTracking) PollLocation();
    return g_readings.latitude;
}

float GETRAWGPSLONGITUDE_F_0() {
    if (g_gpsTracking) PollLocation();
    return g_readings.longitude;
}

float GETRAWGPSALTITUDE_F_0() {
    if (g_gpsTracking) PollLocation();
    return g_readings.altitude;
}

int GETORIENTATION_L_0() {
    return g_orientation;
}

} // namespace QEL
