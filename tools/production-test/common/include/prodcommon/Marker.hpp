#pragma once
// The marker file of the Dante audio test, which exists while that test runs.

// Device path of the marker.
inline constexpr const char *kBrooklynMarker = "/tmp/brooklyntest";

// Removes the marker when it exists; 1.
int TSTAU_audio_brooklyn_file();
