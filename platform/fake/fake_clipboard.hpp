#pragma once

// An in-memory clipboard for unit tests: one text (or none, as when only a picture is there),
// opened by one caller at a time, with opens and reads that can be made to fail.

#include "platform/os/clipboard.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumenfold::fake {

class FakeClipboard final : public os::Clipboard {
public:
    FakeClipboard();
    Result<std::unique_ptr<os::OpenClipboard>> open() override;

    // The clipboard's text; none: it holds no text.
    void set_text(std::optional<std::string> text);
    std::optional<std::string> text() const;
    // The next `count` opens fail as if another program held the clipboard.
    void hold_for(int count);
    // Reads (or writes) fail with `text` until cleared.
    void fail_reads(std::optional<std::string> text);
    void fail_writes(std::optional<std::string> text);
    int open_attempts() const;
    bool is_open() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumenfold::fake
