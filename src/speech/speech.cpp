#include "src/speech/speech.hpp"

#include <chrono>
#include <string>

namespace lumenfold::speech {

void launch_voice_typing(shell::App& app) {
    app.os().clock->sleep_for(std::chrono::milliseconds(150));
    auto controller = app.os().input->open();
    if (!controller) {
        if (app.log_enabled(shell::Level::Warn))
            app.log(shell::Level::Warn, "lumenfold_lib::speech",
                    "[speech] couldn't open voice typing: " + controller.error());
        return;
    }
    auto& input = **controller;
    // Failures of single steps are ignored: closing the controller releases a Meta key still held.
    (void)input.key(os::Key::of(os::NamedKey::Meta), os::Direction::Press);
    (void)input.key(os::Key::of(U'h'), os::Direction::Click);
    (void)input.key(os::Key::of(os::NamedKey::Meta), os::Direction::Release);
}

void voice_typing_thread(shell::App& app) { launch_voice_typing(app); }

} // namespace lumenfold::speech
