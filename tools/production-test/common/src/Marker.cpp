/*
 * Clears the marker file if one is left; the result does not depend on unlink succeeding.
 */
#include "prodcommon/Marker.hpp"

#include <string>
#include <unistd.h>

#include "prodcommon/Files.hpp"
#include "utilities/DevicePath.hpp"

int TSTAU_audio_brooklyn_file() {
    const std::string path = orvex::devicePath(kBrooklynMarker);
    if (exists_filename(path))
        unlink(path.c_str());
    return 1;
}
