#include "platform/linux/gtk/gtk_clipboard.hpp"

#include "platform/linux/gtk/main_thread.hpp"
#include "platform/text/json_strict.hpp"

#include <gtk/gtk.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::gtk {
namespace {

namespace errors = os::clipboard_errors;

// One request handed to the main thread. Its answer is taken under `mutex`; a waiter that gave up
// marks it abandoned, so that a late task does nothing and a late answer is dropped.
template <class T>
struct Pending {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool abandoned = false;
    Result<T> answer = fail(std::string(errors::held));

    bool given_up() {
        std::lock_guard lock(mutex);
        return abandoned;
    }

    void finish(Result<T> value) {
        {
            std::lock_guard lock(mutex);
            if (abandoned) return;
            answer = std::move(value);
            done = true;
        }
        ready.notify_all();
    }

    Result<T> wait(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex);
        if (!ready.wait_for(lock, deadline, [&] { return done; })) {
            abandoned = true;
            return fail(std::string(errors::held));
        }
        return std::move(answer);
    }
};

GtkClipboard* clipboard_of_display() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// How a text target carries the text. Every target carries it unchanged, line ends and NULs
// included: GTK's own text conversion would turn line feeds into CR LF for the text/plain targets
// and CR LF into line feeds for the others.
enum class Encoding : guint { Utf8, Latin1 };

// The text targets this program offers, best first. TEXT lets the owner choose the encoding, and
// it answers UTF-8. STRING is Latin-1 by definition, so it can carry only a text without other
// characters. COMPOUND_TEXT is not offered: its conversion cannot keep the text as it is, and a
// reader that knows it asks for TEXT as well.
struct OfferedTarget {
    const char* name;
    Encoding encoding;
};
constexpr std::array<OfferedTarget, 5> OFFERED{{{"UTF8_STRING", Encoding::Utf8},
                                                {"text/plain;charset=utf-8", Encoding::Utf8},
                                                {"TEXT", Encoding::Utf8},
                                                {"STRING", Encoding::Latin1},
                                                {"text/plain", Encoding::Utf8}}};

// The targets asked for when another program owns the clipboard, best first.
constexpr std::array<const char*, 6> WANTED{
    "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain"};

std::optional<std::string> latin1_from_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
        } else {
            return std::nullopt; // a character past U+00FF
        }
    }
    return out;
}

std::string utf8_from_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out.push_back(byte);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The text this program offers while it owns the clipboard. `current` is the one on offer now:
// GTK clears it, on the main thread, when another program or another part of this one takes the
// clipboard.
struct OfferedText {
    std::shared_ptr<const std::string> text;
};
OfferedText* current = nullptr;

void give_text(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* offered = static_cast<const OfferedText*>(data);
    const auto set = [&](GdkAtom type, std::string_view bytes) {
        gtk_selection_data_set(selection, type, 8, reinterpret_cast<const guchar*>(bytes.data()),
                               static_cast<gint>(bytes.size()));
    };
    if (static_cast<Encoding>(info) == Encoding::Latin1) {
        // Left unset, the request is refused: the reader gets no text rather than a wrong one.
        if (const auto latin1 = latin1_from_utf8(*offered->text))
            set(gtk_selection_data_get_target(selection), *latin1);
        return;
    }
    const GdkAtom target = gtk_selection_data_get_target(selection);
    const bool text_target = target == gdk_atom_intern_static_string("TEXT");
    set(text_target ? gdk_atom_intern_static_string("UTF8_STRING") : target, *offered->text);
}

void drop_text(GtkClipboard*, gpointer data) {
    auto* offered = static_cast<OfferedText*>(data);
    if (current == offered) current = nullptr;
    delete offered;
}

// Takes the clipboard with `text`; false when the X server did not make this program its owner.
bool offer_text(std::string text) {
    std::vector<GtkTargetEntry> targets;
    for (const auto& target : OFFERED)
        targets.push_back({const_cast<gchar*>(target.name), 0, static_cast<guint>(target.encoding)});
    auto* offered = new OfferedText{std::make_shared<const std::string>(std::move(text))};
    const gboolean owned = gtk_clipboard_set_with_data(
        clipboard_of_display(), targets.data(), static_cast<guint>(targets.size()), give_text, drop_text, offered);
    // Set up refused: GTK calls no clear function then, so the text is ours to free.
    if (owned == FALSE) {
        delete offered;
        return false;
    }
    current = offered;
    return true;
}

// Our own text while we still own the clipboard, read from memory: a large text would take the X
// server longer to pass back to us than a reader waits. The owner is asked of the X server itself,
// since GTK learns of a new owner only when it handles that event.
std::shared_ptr<const std::string> own_text() {
    if (current == nullptr) return nullptr;
    if (gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD) == nullptr) return nullptr;
    return current->text;
}

// A read's answer. Our own text is shared, not copied: the copy is made on the reader's thread,
// so the main loop never spends its time on a large text.
using ReadText = std::shared_ptr<const std::string>;

Result<std::string> text_of(GtkSelectionData* data) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    const auto size = static_cast<std::size_t>(gtk_selection_data_get_length(data));
    const std::string_view raw(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : size);
    const GdkAtom type = gtk_selection_data_get_data_type(data);
    if (type == GDK_TARGET_STRING) return utf8_from_latin1(raw);
    if (type == gdk_atom_intern_static_string("COMPOUND_TEXT")) {
        guchar* converted = gtk_selection_data_get_text(data);
        if (converted == nullptr) return fail(std::string(errors::not_convertible));
        std::string text(reinterpret_cast<const char*>(converted));
        g_free(converted);
        return text;
    }
    // Every other answer is UTF-8, as the targets asked for name it or as TEXT is answered today.
    if (!text::is_valid_utf8(raw)) return fail(std::string(errors::not_convertible));
    return std::string(raw);
}

// A read of another program's text: the targets it offers are tried in our order of preference
// until one gives text.
struct Reading {
    std::shared_ptr<Pending<ReadText>> pending;
    std::vector<GdkAtom> targets;
    std::size_t next = 0;
};

void ask_next(std::unique_ptr<Reading> reading);

void contents_arrived(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(user_data));
    if (reading->pending->given_up()) return;
    // A refused target (or one that went away meanwhile) has a negative length.
    if (gtk_selection_data_get_length(data) < 0) return ask_next(std::move(reading));
    auto text = text_of(data);
    if (!text) return reading->pending->finish(fail(std::move(text.error())));
    reading->pending->finish(std::make_shared<const std::string>(std::move(*text)));
}

void ask_next(std::unique_ptr<Reading> reading) {
    if (reading->next >= reading->targets.size())
        return reading->pending->finish(fail(std::string(errors::not_available)));
    const GdkAtom target = reading->targets[reading->next++];
    gtk_clipboard_request_contents(clipboard_of_display(), target, contents_arrived, reading.release());
}

void targets_arrived(GtkClipboard*, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(user_data));
    if (reading->pending->given_up()) return;
    if (atoms == nullptr) {
        // An owner that lists no targets may still answer the two text targets that all know.
        reading->targets = {gdk_atom_intern_static_string("UTF8_STRING"), GDK_TARGET_STRING};
    } else {
        for (const char* name : WANTED) {
            const GdkAtom wanted = gdk_atom_intern_static_string(name);
            for (gint i = 0; i < count; ++i)
                if (atoms[i] == wanted) {
                    reading->targets.push_back(wanted);
                    break;
                }
        }
    }
    ask_next(std::move(reading));
}

void read_on_main(const std::shared_ptr<Pending<ReadText>>& pending) {
    if (pending->given_up()) return;
    if (auto own = own_text()) return pending->finish(std::move(own));
    gtk_clipboard_request_targets(clipboard_of_display(), targets_arrived, new Reading{pending, {}, 0});
}

class GtkOpenClipboard final : public os::OpenClipboard {
public:
    GtkOpenClipboard(std::unique_lock<std::mutex> hold, std::chrono::milliseconds deadline)
        : m_hold(std::move(hold)), m_deadline(deadline) {}

    Result<std::string> read_text() override {
        // The main thread cannot wait for its own loop; the actions never run there.
        if (is_main_thread() || main_loop_ended()) return fail(std::string(errors::held));
        auto pending = std::make_shared<Pending<ReadText>>();
        post_to_main([pending] { read_on_main(pending); });
        auto text = pending->wait(m_deadline);
        if (!text) return fail(std::move(text.error()));
        return std::string(**text);
    }

    Status write_text(std::string_view text) override {
        if (is_main_thread() || main_loop_ended()) return fail(std::string(errors::held));
        auto pending = std::make_shared<Pending<void>>();
        post_to_main([pending, text = std::string(text)]() mutable {
            // The lock is held across the hand-over: a waiter that gives up meanwhile sees it done
            // instead of answering a failure for a clipboard that did change.
            {
                std::lock_guard lock(pending->mutex);
                if (pending->abandoned) return;
                if (offer_text(std::move(text))) pending->answer = {};
                else pending->answer = fail(errors::unknown(errors::cannot_place_detail));
                pending->done = true;
            }
            pending->ready.notify_all();
        });
        return pending->wait(m_deadline);
    }

private:
    std::unique_lock<std::mutex> m_hold;
    std::chrono::milliseconds m_deadline;
};

class GtkClipboardFacility final : public os::Clipboard {
public:
    explicit GtkClipboardFacility(std::chrono::milliseconds deadline) : m_deadline(deadline) {}

    Result<std::unique_ptr<os::OpenClipboard>> open() override {
        // One action at a time holds the clipboard open, as on a system whose clipboard is opened.
        std::unique_lock hold(m_open, std::try_to_lock);
        if (!hold.owns_lock()) return fail(std::string(errors::held));
        return std::unique_ptr<os::OpenClipboard>(std::make_unique<GtkOpenClipboard>(std::move(hold), m_deadline));
    }

private:
    std::mutex m_open;
    std::chrono::milliseconds m_deadline;
};

} // namespace

std::unique_ptr<os::Clipboard> make_gtk_clipboard(std::chrono::milliseconds deadline) {
    return std::make_unique<GtkClipboardFacility>(deadline);
}

} // namespace lumenfold::gtk
