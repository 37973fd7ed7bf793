#include "src/device/device_store.hpp"

#include "platform/os/atomic_file.hpp"
#include "platform/os/file_io.hpp"
#include "platform/text/json_strict.hpp"
#include "src/device/action_log.hpp"
#include "src/device/device_file.hpp"

#include <array>
#include <cstddef>

namespace lumenfold::device {
namespace {

std::optional<std::string> usable_name(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    if (value->empty()) return std::string(DEFAULT_COMPUTER_NAME);
    return value;
}

} // namespace

Result<std::string> new_device_id(os::RandomSource& random) {
    std::array<std::byte, 16> bytes{};
    if (auto filled = random.fill(bytes); !filled) return fail(filled.error());
    bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        id.push_back(digits[v >> 4]);
        id.push_back(digits[v & 0x0F]);
    }
    return id;
}

std::string computer_name(os::Environment& env) {
    if (auto name = usable_name(env.var("COMPUTERNAME"))) return *name;
    if (auto name = usable_name(env.var("HOSTNAME"))) return *name;
    auto kernel = env.kernel_host_name();
    if (kernel && !text::is_valid_utf8(*kernel)) kernel.reset();
    if (auto name = usable_name(std::move(kernel))) return *name;
    return DEFAULT_COMPUTER_NAME;
}

Result<std::shared_ptr<Device>> load_device(shell::App& app) {
    auto device = std::make_shared<Device>();
    if (auto dir = app.app_data_dir()) device->path = *dir / DEVICE_FILE_NAME;

    std::optional<Saved> saved;
    if (device->path) {
        auto text = os::read_settings_file(*device->path);
        if (!text)
            app.log(shell::Level::Info, DEVICE_LOG_TARGET, "[device] could not read device.json: " + text.error());
        else if (*text) saved = read_saved(**text);
    }
    if (!saved) {
        os::RandomSource* random = app.os().random;
        if (!random) return fail("no random source");
        auto id = new_device_id(*random);
        if (!id) return fail(id.error());
        std::string name = app.os().env ? computer_name(*app.os().env) : std::string(DEFAULT_COMPUTER_NAME);
        saved = Saved{std::move(*id), std::move(name), false};
    }
    device->saved = std::move(*saved);
    save_device(*device);
    return device;
}

void save_device(const Device& device) {
    if (!device.path) return;
    // The copy and the write go together under the save lock; the settings lock is held only for
    // the copy, so no reader of the settings waits for the disk.
    std::lock_guard saving(device.save_mutex);
    Saved copy;
    {
        std::lock_guard lock(device.saved_mutex);
        copy = device.saved;
    }
    // replace_file creates the missing folders and renames a finished temporary file over the
    // old one; its failure is dropped on purpose: the settings stay in memory until the next save.
    (void)os::replace_file(*device.path, saved_text(copy));
}

} // namespace lumenfold::device
