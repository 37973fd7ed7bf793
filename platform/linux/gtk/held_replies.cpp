#include "platform/linux/gtk/held_replies.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/page_message.hpp"

namespace lumenfold::gtk {

std::uint64_t HeldReplies::hold(WebKitScriptMessageReply* reply, JSCContext* context) {
    while (m_held.size() >= MAX_HELD) {
        release(m_held.begin()->second);
        m_held.erase(m_held.begin());
    }
    const std::uint64_t id = m_next++;
    Held held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
    m_held.emplace(id, held);
    return id;
}

void HeldReplies::settle(std::uint64_t id, const Result<nlohmann::json>& answer) {
    auto it = m_held.find(id);
    if (it == m_held.end()) return;
    Held held = it->second;
    m_held.erase(it);
    // The answer travels as JSON text: a value handed over as an object reaches the web process
    // as a dictionary, which loses the order of its members; the relay parses the text.
    const std::string envelope = answer_envelope(answer);
    auto value = adopt(jsc_value_new_string(held.context, envelope.c_str()));
    if (value) webkit_script_message_reply_return_value(held.reply, value.get());
    else webkit_script_message_reply_return_error_message(held.reply, "the answer could not be read");
    release(held);
}

void HeldReplies::drop_all() {
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [id, entry] : held) release(entry);
}

void HeldReplies::release(Held& held) {
    if (held.reply != nullptr) webkit_script_message_reply_unref(held.reply);
    if (held.context != nullptr) g_object_unref(held.context);
    held = {};
}

} // namespace lumenfold::gtk
