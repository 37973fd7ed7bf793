#include "src/device/control.hpp"

#include "src/device/action_log.hpp"
#include "src/device/actions/screenshot.hpp"
#include "src/device/device_store.hpp"
#include "src/indicator/indicator.hpp"

namespace lumenfold::device {

void set_control(Device& device, shell::App& app, bool on) {
    {
        std::lock_guard lock(device.saved_mutex);
        device.saved.enabled = on;
    }
    save_device(device);
    log_device_action(app, "settings", on ? "control switched ON" : "control switched OFF");
    (void)app.emit_to_all(DEVICE_CHANGED_EVENT, shell::Json(on));
    if (auto* shown = app.try_get_state<ControlShown>(); shown && shown->switched) shown->switched(on);
    if (on) prepare_screenshots(app);
    else indicator::hide_indicator(app);
}

Result<shell::Json> device_stop(shell::App& app) {
    set_control(app.get_state<Device>(DEVICE_TYPE_PATH), app, false);
    return shell::Json(nullptr);
}

} // namespace lumenfold::device
