#pragma once
// The read, seek, close and tell callbacks through which the OGG Vorbis decoder reads an engine
// file (data source: an open cFile, which stays the caller's) or a block of memory (data source:
// an OggMemoryStream). Sounds decode whole files with them; music streams use the same sets.
// They keep no shared state, so any thread may use them on its own decoder.

// The decoder header's static callback sets are not used here.
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace QEL {

struct OggMemoryStream {
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    const unsigned char* data = nullptr; // not owned; valid while the decoder is open
};

// In the order the decoder's open call takes them: read, seek, close, tell.
ov_callbacks OggFileCallbacks();
ov_callbacks OggMemoryCallbacks();

} // namespace QEL
