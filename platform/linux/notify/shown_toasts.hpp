#pragma once

// The toasts that the notification service has taken and may still report on, and the reports
// that came ahead of the answer naming their toast. Used on the main context only, where the
// service's answers and reports all arrive, in the order the bus sent them.
//
// A toast is known by the unique bus name of the service that answered its Notify call and the
// id it answered: a restarted service numbers its toasts afresh, and a report from any other
// sender is no report on our toast. A report can come before the answer that names its toast (a
// service that reports a click or a close at once, or a fast user): it is kept while a call is
// out, and taken when the answer comes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace lumenfold::linux_notify {

class ShownToasts {
public:
    using Click = std::function<void()>;

    // A Notify call goes out.
    void sending() { ++m_out; }
    // A Notify call was answered by `service` with toast `id`: the toast is kept until the service
    // reports it closed or leaves the bus. Answers the click to run now when the service reported
    // one before this answer.
    std::optional<Click> answered(const std::string& service, std::uint32_t id, Click click);
    // A Notify call ended without a toast (refused, not answered in time, the bus gone).
    void unanswered();

    // The service's reports: a click on the toast itself ("default" action) answers the click to
    // run, if the toast is ours and known.
    std::optional<Click> clicked(const std::string& service, std::uint32_t id);
    void closed(const std::string& service, std::uint32_t id);
    // `service` left the bus: it reports nothing more on its toasts.
    void left(const std::string& service);
    // The bus is gone: no report will come.
    void clear();

    // Toasts kept, and Notify calls out.
    std::size_t kept() const { return m_shown.size(); }
    std::size_t out() const { return m_out; }
    // Reports kept for toasts not yet known.
    std::size_t early() const { return m_early.size(); }

private:
    using Key = std::pair<std::string, std::uint32_t>;
    struct Early {
        bool clicked = false;
        bool closed = false;
    };
    Early& early_report(const Key& key);
    bool departed(const std::string& service) const;

    // Reports on other programs' toasts come here too: beyond one per call out, only a few of
    // them are kept.
    static constexpr std::size_t EARLY_SPARE = 64;
    // Unique bus names are never given twice, so an answer from one that has left is known late.
    static constexpr std::size_t DEPARTED_KEPT = 16;

    std::map<Key, Click> m_shown;
    std::map<Key, Early> m_early;
    std::deque<std::string> m_departed;
    std::size_t m_out = 0;
};

} // namespace lumenfold::linux_notify
