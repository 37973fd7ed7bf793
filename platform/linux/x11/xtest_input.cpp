#include "platform/linux/x11/xtest_input.hpp"
#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/x11/spare_code_registry.hpp"
#include "platform/linux/x11/x_display.hpp"
#include "platform/linux/x11/xtest_controller.hpp"

#include <memory>
#include <string>
#include <utility>

namespace lumenfold::x11 {

namespace {

class XTestInputSystem final : public os::InputSystem {
public:
    explicit XTestInputSystem(std::string display_name) : m_display_name(std::move(display_name)) {}

    Result<std::unique_ptr<os::InputController>> open() override {
        Result<DisplayPtr> display = open_display(m_display_name);
        if (!display) return fail(display.error());
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor))
            return fail("the X server has no XTEST extension");
        // Fake input must go through even while another client grabs the server.
        XTestGrabControl(display->get(), True);
        // Mapping changes come back to this connection as the keyboard extension's MapNotify.
        int xkb_event = -1, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, opcode = 0;
        if (XkbQueryExtension(display->get(), &opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor))
            XkbSelectEventDetails(display->get(), XkbUseCoreKbd, XkbMapNotify, XkbKeySymsMask, XkbKeySymsMask);
        else xkb_event = -1;
        return make_xtest_controller(std::move(*display), m_registry, xkb_event);
    }

private:
    std::string m_display_name;
    std::shared_ptr<SpareCodeRegistry> m_registry = std::make_shared<SpareCodeRegistry>();
};

} // namespace

std::unique_ptr<os::InputSystem> make_xtest_input(std::string display_name) {
    return std::make_unique<XTestInputSystem>(std::move(display_name));
}

} // namespace lumenfold::x11
