#pragma once

#include <functional>
#include <string>

// Mute switches that could not be carried out because the sound server was
// away or did not answer, or the device was gone. Each is kept under a name,
// the last one asked for winning, and run again when the audio hardware
// announces the server back (kAudioHardwarePropertyServiceRestarted) or its
// device list changed (kAudioHardwarePropertyDevices); one that then goes
// through is forgotten. So a switch made while the server restarts or stalls,
// or while its device is unplugged, is not lost, and nothing is kept once the
// server has taken it.
namespace AudioDeviceRetry {

// `apply` runs the switch again; it answers false while the server is still away.
void keep(const std::string& name, std::function<bool()> apply);
void forget(const std::string& name);
bool isPending(const std::string& name);
// Forgets everything without touching the hardware (tests, between backends).
void reset();

} // namespace AudioDeviceRetry
