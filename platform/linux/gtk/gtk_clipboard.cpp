#include "platform/linux/gtk/gtk_clipboard.hpp"

#include "platform/linux/gtk/main_thread.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <string>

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

void text_arrived(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<std::shared_ptr<Pending<std::string>>> pending(
        static_cast<std::shared_ptr<Pending<std::string>>*>(data));
    // GTK hands over every text target of the owner as UTF-8 cut at its first NUL, or null when
    // the owner offers no text (a picture only) or refuses.
    if (text == nullptr) return (*pending)->finish(fail(std::string(errors::not_available)));
    if (g_utf8_validate(text, -1, nullptr) == FALSE)
        return (*pending)->finish(fail(std::string(errors::not_convertible)));
    (*pending)->finish(std::string(text));
}

// The text this program offers while it owns the clipboard.
struct OfferedText {
    std::string text;
};

void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* offered = static_cast<const OfferedText*>(data);
    gtk_selection_data_set_text(selection, offered->text.data(), static_cast<gint>(offered->text.size()));
}

void drop_text(GtkClipboard*, gpointer data) { delete static_cast<OfferedText*>(data); }

// Takes the clipboard with `text`; false when the X server did not make this program its owner.
bool offer_text(std::string text) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* offered = new OfferedText{std::move(text)};
    const gboolean owned = gtk_clipboard_set_with_data(clipboard_of_display(), targets, static_cast<guint>(count),
                                                       give_text, drop_text, offered);
    gtk_target_table_free(targets, count);
    // Set up refused: GTK calls no clear function then, so the text is ours to free.
    if (owned == FALSE) delete offered;
    return owned != FALSE;
}

class GtkOpenClipboard final : public os::OpenClipboard {
public:
    GtkOpenClipboard(std::unique_lock<std::mutex> hold, std::chrono::milliseconds deadline)
        : m_hold(std::move(hold)), m_deadline(deadline) {}

    Result<std::string> read_text() override {
        // The main thread cannot wait for its own loop; the actions never run there.
        if (is_main_thread() || main_loop_ended()) return fail(std::string(errors::held));
        auto pending = std::make_shared<Pending<std::string>>();
        post_to_main([pending] {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->abandoned) return;
            }
            gtk_clipboard_request_text(clipboard_of_display(), text_arrived,
                                       new std::shared_ptr<Pending<std::string>>(pending));
        });
        return pending->wait(m_deadline);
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
