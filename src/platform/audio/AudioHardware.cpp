/*
 * Returns the installed audio backend; fatal when none is installed.
 */
#include "platform/audio/AudioHardware.h"

#include "platform/Service.h"

namespace platform {

AudioHardware& audioHardware() {
    return Service<AudioHardware>::get();
}

} // namespace platform
