/*
 * Keeps the page's pending replies in a map from increasing ids, each with a reference to the
 * reply and to its script context. hold takes both references, settle answers with an {ok, json}
 * object and then releases them, and drop_all releases everything without answering.
 */
#include "platform/linux/gtk/held_replies.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/page_message.hpp"

#include <string>

namespace lumenfold::gtk {

// Rounds up to whole megabytes: 1,000,001 bytes gives (1,000,001 + 999,999) / 1,000,000 = 2.
std::string too_large_answer(std::size_t size) {
    return "The answer's text is " + std::to_string((size + 999'999) / 1'000'000) +
           " MB; the most an answer can carry is " + std::to_string(MAX_PAGE_TEXT / 1'000'000) + " MB";
}

std::uint64_t HeldReplies::hold(WebKitScriptMessageReply* reply, JSCContext* context) {
    // Ids only grow and the map is ordered, so begin() is always the oldest held reply; it is
    // released unanswered.
    while (m_held.size() >= MAX_HELD) {
        release(m_held.begin()->second);
        m_held.erase(m_held.begin());
    }
    const std::uint64_t id = m_next++;
    Held held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
    m_held.emplace(id, held);
    return id;
}

void HeldReplies::settle(std::uint64_t id, const Result<shell::Answer>& answer) {
    auto it = m_held.find(id);
    if (it == m_held.end()) return;
    // The entry is erased before the reply is made, so a second settle for the same id stops at
    // the find above.
    Held held = it->second;
    m_held.erase(it);
    std::string error_text;
    if (!answer) error_text = error_json(answer.error());
    else if (answer->json_text().size() > MAX_PAGE_TEXT)
        error_text = error_json(too_large_answer(answer->json_text().size()));
    // Text is sent with ok = true only when no error text was set.
    const std::string& text = error_text.empty() ? answer->json_text() : error_text;
    auto reply = adopt(jsc_value_new_object(held.context, nullptr, nullptr));
    auto ok = adopt(jsc_value_new_boolean(held.context, error_text.empty()));
    // The text is read where it lies: jsc_value_new_string would measure it and widen it to UTF-16
    // first, which costs milliseconds for a screenshot's hundreds of kB.
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto json = adopt(jsc_value_new_string_from_bytes(held.context, bytes.get()));
    jsc_value_object_set_property(reply.get(), "ok", ok.get());
    jsc_value_object_set_property(reply.get(), "json", json.get());
    webkit_script_message_reply_return_value(held.reply, reply.get());
    release(held);
}

void warm_page_replies() {
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) -> gboolean {
            g_object_unref(jsc_context_new());
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

void HeldReplies::drop_all() {
    // Moving the map out and clearing it leaves the member empty before any reference is dropped.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [id, entry] : held) release(entry);
}

void HeldReplies::release(Held& held) {
    if (held.reply != nullptr) webkit_script_message_reply_unref(held.reply);
    if (held.context != nullptr) g_object_unref(held.context);
    // Nulling both pointers makes a second release of the same entry do nothing.
    held = {};
}

} // namespace lumenfold::gtk
