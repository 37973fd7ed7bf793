#pragma once

// The clipboard on X: the CLIPBOARD selection, read and owned through GTK on the main thread. Text
// goes both ways as it is, byte for byte, on every text target (STRING in Latin-1, as it is
// defined), and this program's own text is read back from memory.

#include "platform/os/clipboard.hpp"

#include <chrono>
#include <memory>

namespace lumenfold::gtk {

inline constexpr std::chrono::milliseconds CLIPBOARD_DEADLINE{2000};

// The clipboard of the default display. Its calls come from threads other than the main one and
// wait at most `deadline` for the main thread and the selection's owner: an owner that never
// answers gives the `held` text then, and the main loop goes on meanwhile. The text written
// stays on offer to other programs while this process runs (or until another program takes the
// clipboard).
std::unique_ptr<os::Clipboard> make_gtk_clipboard(std::chrono::milliseconds deadline = CLIPBOARD_DEADLINE);

} // namespace lumenfold::gtk
