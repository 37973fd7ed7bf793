#pragma once

// Loading and saving the device settings (device.json in the application data folder).

#include "platform/os/system.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"
#include "src/device/device_file.hpp" // the file's reader and writer, which the store uses

#include <memory>
#include <string>

namespace lumenfold::device {

inline constexpr const char* DEVICE_FILE_NAME = "device.json";
inline constexpr const char* DEFAULT_COMPUTER_NAME = "This computer";

// Makes the device state: the settings read from device.json, or new settings when the file is
// missing, unreadable or no settings record, saved once either way. Fails only when the random
// source fails while a new identifier is made; the caller stops the program then.
Result<std::shared_ptr<Device>> load_device(shell::App& app);

// Writes the settings to the device's path, replacing the file as a whole. Does nothing without a
// path; a failure is ignored, and the settings in memory stay as they are.
void save_device(const Device& device);

// A new identifier: 16 random bytes made a version-4 UUID of the RFC 4122 variant, written as 32
// lowercase hexadecimal digits without hyphens.
Result<std::string> new_device_id(os::RandomSource& random);

// The name under which the host shows this computer: COMPUTERNAME, else HOSTNAME, else the kernel's
// host name; the first of them that is set decides, and an empty value gives "This computer".
std::string computer_name(os::Environment& env);

} // namespace lumenfold::device
