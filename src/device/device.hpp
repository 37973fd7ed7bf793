#pragma once

// The computer-control state: the settings kept in device.json, the screen frames of the latest
// screenshots and the start of the last device action, each behind its own lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::device {

inline constexpr const char* DEVICE_TYPE_PATH = "lumenfold_lib::device::Device";

struct Saved {
    std::string id;
    std::string name;
    bool enabled = false;
    friend bool operator==(const Saved&, const Saved&) = default;
};

// How a point of the last picture sent of one screen maps to the desktop:
// desktop = round((picture * scale + origin) / divisor), per axis.
struct ScreenFrame {
    std::uint64_t index = 0;
    double scale = 1.0;
    double divisor = 1.0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

struct Device {
    std::optional<std::filesystem::path> path; // absent when the data folder cannot be resolved

    mutable std::mutex saved_mutex;
    Saved saved;

    // Held by a save from its copy of `saved` until the file is written, so that of two
    // overlapping saves the one that copied last also writes last. Taken only by `save_device`,
    // before the settings lock, which it holds just for the copy.
    mutable std::mutex save_mutex;

    mutable std::mutex frames_mutex;
    std::vector<ScreenFrame> frames; // at most one a screen index, newest last

    mutable std::mutex last_action_mutex;
    std::optional<std::chrono::steady_clock::time_point> last_action;

    bool enabled() const {
        std::lock_guard lock(saved_mutex);
        return saved.enabled;
    }

    // Copied under its lock, so that whoever measures it holds no lock while it does.
    std::optional<std::chrono::steady_clock::time_point> last_action_began() const {
        std::lock_guard lock(last_action_mutex);
        return last_action;
    }
};

} // namespace lumenfold::device
