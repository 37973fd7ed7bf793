#pragma once

#include "platform/result.hpp"
#include "platform/shell/answer.hpp"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace lumenfold::gtk {

// The replies that native code still owes to the page of one web view. Main thread only.
class HeldReplies {
public:
    // A page that keeps calling without ever being answered must not make the window grow
    // without bound: past this many held replies the oldest one is dropped (its promise stays
    // pending).
    static constexpr std::size_t MAX_HELD = 4096;

    HeldReplies() = default;
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;
    ~HeldReplies() { drop_all(); }

    // Keeps `reply` (and the script context in which its answer is made) until settled.
    std::uint64_t hold(WebKitScriptMessageReply* reply, JSCContext* context);
    // Sends the answer for `id` when it is still held; an answer for a dropped call is ignored.
    // The reply is {ok, json}: the JSON text of the value, or of the error text, which the page's
    // own script parses (WebKit's own conversion of objects loses member order).
    void settle(std::uint64_t id, const Result<shell::Answer>& answer);
    // Lets go of every held reply without answering (the page went away).
    void drop_all();
    std::size_t size() const { return m_held.size(); }

private:
    struct Held {
        WebKitScriptMessageReply* reply = nullptr;
        JSCContext* context = nullptr;
    };
    static void release(Held& held);

    std::map<std::uint64_t, Held> m_held;
    std::uint64_t m_next = 1;
};

// The error that an answer larger than the page's road carries gets instead, naming its size.
std::string too_large_answer(std::size_t size);

// Readies, at low priority on the main loop, the script engine in which WebKit reads page calls
// and their replies are made: its first use in the process costs tens of milliseconds, which
// the first page call would otherwise wait for.
void warm_page_replies();

} // namespace lumenfold::gtk
