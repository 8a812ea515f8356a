#include "formatsettings.h"

namespace rt {

FormatSettings& formatSettings() {
    // Set once when the module loads (and by tests); every thread only reads it afterwards.
    static FormatSettings settings;
    return settings;
}

}  // namespace rt
