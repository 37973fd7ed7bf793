// Which report belongs to which toast: the service's answers, clicks, closes and departures in the
// orders in which the bus may bring them.

#include "platform/linux/notify/shown_toasts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfold::linux_notify {
namespace {

// One event to feed to ShownToasts: the kind picks the method the loop calls, and service and id
// name the sender and the toast's number there. Send and Unanswered use neither.
struct Step {
    enum Kind { Send, Answer, Unanswered, Click, Close, Left } kind;
    std::string service;
    std::uint32_t id = 0;
};

// clicks counts the runs of the click callback handed over with the answer, and kept is kept()
// once every step has been fed.
struct Case {
    const char* what;
    std::vector<Step> steps;
    int clicks;       // clicks that ran
    std::size_t kept; // toasts kept at the end
};

TEST(ShownToasts, EachReportReachesItsOwnToastOnce) {
    using enum Step::Kind;
    const std::vector<Case> cases{
        {"a click after the answer", {{Send, "", 0}, {Answer, ":1.4", 1}, {Click, ":1.4", 1}}, 1, 1},
        {"a click before the answer runs at the answer",
         {{Send, "", 0}, {Click, ":1.4", 1}, {Answer, ":1.4", 1}},
         1,
         1},
        {"a click and a close before the answer",
         {{Send, "", 0}, {Click, ":1.4", 1}, {Close, ":1.4", 1}, {Answer, ":1.4", 1}},
         1,
         0},
        {"a close after the answer lets the toast go", {{Send, "", 0}, {Answer, ":1.4", 1}, {Close, ":1.4", 1}}, 0, 0},
        {"reports from another sender are not ours",
         {{Send, "", 0}, {Answer, ":1.4", 1}, {Click, ":1.9", 1}, {Close, ":1.9", 1}},
         0,
         1},
        {"a report while no call is out is not kept", {{Click, ":1.4", 1}, {Send, "", 0}, {Answer, ":1.4", 1}}, 0, 1},
        {"a call that ended unanswered takes the early reports with it",
         {{Send, "", 0}, {Click, ":1.4", 1}, {Unanswered, "", 0}, {Send, "", 0}, {Answer, ":1.4", 1}},
         0,
         1},
        {"a service that left before its answer was handled",
         {{Send, "", 0}, {Left, ":1.4", 0}, {Answer, ":1.4", 1}},
         0,
         0},
        {"a service that left takes its toasts",
         {{Send, "", 0}, {Answer, ":1.4", 1}, {Send, "", 0}, {Answer, ":1.4", 2}, {Left, ":1.4", 0}},
         0,
         0},
        {"a new service numbers its toasts afresh",
         {{Send, "", 0},
          {Answer, ":1.4", 1},
          {Left, ":1.4", 0},
          {Send, "", 0},
          {Answer, ":1.9", 1},
          {Click, ":1.4", 1},
          {Click, ":1.9", 1}},
         1,
         1},
    };
    // Each case starts from a fresh ShownToasts, so nothing is carried over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownToasts toasts;
        int clicks = 0;
        // answered() and clicked() return an optional callable that the caller must run itself. A
        // click that comes before its answer is held and handed back by answered(), as the second
        // case shows.
        const auto click = [&clicks] { ++clicks; };
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case Send: toasts.sending(); break;
            case Answer:
                if (auto now = toasts.answered(step.service, step.id, click)) (*now)();
                break;
            case Unanswered: toasts.unanswered(); break;
            case Click:
                if (auto now = toasts.clicked(step.service, step.id)) (*now)();
                break;
            case Close: toasts.closed(step.service, step.id); break;
            case Left: toasts.left(step.service); break;
            }
        }
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(toasts.kept(), c.kept);
        // Every Send in the cases ends in an answer or an unanswered call, so no call may stay
        // out. Reports held while a call was out must be used or dropped by then.
        EXPECT_EQ(toasts.out(), 0u);
        EXPECT_EQ(toasts.early(), 0u);
    }
}

// Reports on other programs' toasts reach us too: while a call is out, only a few are kept.
TEST(ShownToasts, ReportsOnOtherToastsAreKeptOnlyAFew) {
    // While one call is out, 2000 clicks and closes for toasts numbered 1000 to 2999 arrive that
    // no answer will ever claim. early() must stay at 65 or fewer however many come. clear() must
    // then leave nothing kept.
    ShownToasts toasts;
    toasts.sending();
    for (std::uint32_t id = 1000; id < 3000; ++id) {
        (void)toasts.clicked(":1.4", id);
        toasts.closed(":1.4", id);
    }
    EXPECT_LE(toasts.early(), 65u);
    toasts.clear();
    EXPECT_EQ(toasts.kept(), 0u);
}

} // namespace
} // namespace lumenfold::linux_notify
