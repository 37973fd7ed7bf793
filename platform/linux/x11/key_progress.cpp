#include "platform/linux/x11/key_progress.hpp"

#include "platform/linux/x11/machine_load.hpp"
#include "platform/os/input_errors.hpp"

#include <poll.h>

namespace lumenfold::x11 {

namespace {

namespace errors = os::input_errors;
using Clock = std::chrono::steady_clock;

} // namespace

KeyProgress::KeyProgress(Display* display, int xkb_event, SpareCodeRegistry& registry, std::uint64_t controller)
    : m_display(display), m_xkb_event(xkb_event), m_registry(registry), m_controller(controller) {}

bool KeyProgress::handled(std::uint64_t epoch) const {
    if (m_progress && m_progress->proves()) return std::int64_t(epoch) <= m_progress->handled_epoch();
    return epoch < m_read_by.size() && Clock::now() >= m_read_by[epoch];
}

void KeyProgress::begin_batch() {
    m_typing = true;
    m_failure.reset();
}

// Reads every event that has come to this connection: mapping notices and ping answers count,
// the rest (the root window's substructure, while we listen for answers) is dropped.
void KeyProgress::read_events() {
    Display* d = m_display;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingKeyboard) seen(event.xmapping.first_keycode, event.xmapping.count);
        } else if (m_xkb_event >= 0 && event.type == m_xkb_event) {
            // Xlib that speaks XKB to the server gets the keyboard extension's notice instead.
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbMapNotify) seen(xkb.map.first_key_sym, xkb.map.num_key_syms);
        } else if (m_progress) {
            (void)m_progress->take(event);
        }
    }
}

void KeyProgress::seen(int first, int count) {
    for (int code = first; code < first + count; ++code) m_unseen_mappings.erase(KeyCode(code));
}

// The program that gets the keys showed no progress in time. A batch that is typing stops with
// an error, since its next keyboard-map change could change keys not read yet; emptying codes
// after the keys falls back on the hold.
void KeyProgress::progress_lost() {
    if (m_typing && m_progress && m_progress->proves() && !m_failure)
        m_failure = errors::simulating_failed("the program receiving the keys showed for " +
                                              std::to_string(progress_deadline.count()) +
                                              " s no sign of reading them, so the rest could not be typed exactly");
    give_up();
}

void KeyProgress::give_up() {
    if (m_progress) m_progress->give_up();
}

// Reads events until `done` holds or the time is up; answers whether it holds.
bool KeyProgress::wait_until(const std::function<bool()>& done, Clock::time_point until) {
    Display* d = m_display;
    XFlush(d);
    for (;;) {
        read_events();
        if (done()) return true;
        if (m_progress) {
            m_progress->advance();
            read_events();
            if (done()) return true;
        }
        if (Clock::now() >= until) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        (void)poll(&fd, 1, 5);
    }
}

Status KeyProgress::await_mappings(ErrorTrap& trap) {
    if (m_unseen_mappings.empty()) return {};
    (void)wait_until([&] { return m_unseen_mappings.empty() || trap.take(); }, Clock::now() + std::chrono::seconds(2));
    // A change that was refused shows here. Once the server has answered a later request, the
    // notice of every change it made is on this connection: one still missing means that the
    // programs may not have been told either, and keys on that code could type the old
    // character.
    std::optional<std::string> error = trap.sync();
    read_events();
    const bool missing = !m_unseen_mappings.empty();
    m_unseen_mappings.clear();
    if (error) return fail(errors::mapping_failed(*error));
    if (missing) return fail(errors::mapping_failed("the server sent no notice of the changed key mapping"));
    return {};
}

// The hold after the epoch's keys is `spare_code_hold`, or `spare_code_hold_idle` while the
// machine has cores to spare.
void KeyProgress::end_epoch(ErrorTrap& trap, bool again) {
    if (!m_epoch_has_keys) {
        // Nothing new: the ping, when asked for again, goes after the last epoch's keys.
        if (!again || m_epoch == 0) return;
        if (m_progress) m_progress->epoch_ended(m_epoch - 1);
        (void)trap.sync();
        if (m_progress) m_progress->epoch_synced(m_epoch - 1);
        return;
    }
    if (m_progress) m_progress->epoch_ended(m_epoch);
    (void)trap.sync();
    if (m_progress) m_progress->epoch_synced(m_epoch);
    const Clock::time_point read_by = Clock::now() + (cores_to_spare() ? spare_code_hold_idle : spare_code_hold);
    m_read_by.resize(m_epoch + 1, read_by);
    m_registry.keys_sent(m_controller, read_by);
    m_unread_epoch = m_epoch;
    ++m_epoch;
    m_epoch_has_keys = false;
}

// Other controllers' keys count as SpareCodeRegistry::keys_sent() says.
void KeyProgress::await_quiet() {
    const auto quiet = [&] {
        if (m_unread_epoch) {
            if (!handled(*m_unread_epoch)) return false;
            m_registry.keys_read(m_controller);
            m_unread_epoch.reset();
        }
        return Clock::now() >= m_registry.others_read_by(m_controller);
    };
    if (wait_until(quiet, Clock::now() + progress_deadline)) return;
    progress_lost();
    if (m_failure) return;
    (void)wait_until(quiet, Clock::now() + spare_code_hold * 2);
}

void KeyProgress::await_progress(ErrorTrap& trap, const std::function<bool()>& enough) {
    end_epoch(trap);
    if (!m_progress) {
        m_progress = std::make_unique<ClientProgress>(m_display);
        m_progress->aim();
        end_epoch(trap, true);
    }
    if (!wait_until(enough, Clock::now() + progress_deadline)) {
        progress_lost();
        if (m_failure) return;
        // The hold counts from when the server had the keys: it has passed for most by now.
        (void)wait_until(enough, Clock::now() + spare_code_hold * 2);
    }
}

} // namespace lumenfold::x11
