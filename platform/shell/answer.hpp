#pragma once

// An answer to a page call as the page will receive it: the value's JSON text, written once
// where the answer is made. The page parses that very text, so its members arrive in the order
// they were written in, and nothing on the way writes or reads the value again.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace lumenfold::shell {

class Answer {
public:
    // Written as text::compact_json writes it: members in byte order of their keys, carried
    // texts as they are, text that is not UTF-8 with replacement characters rather than losing
    // the answer.
    Answer(const nlohmann::json& value);
    // Members in the order they were added.
    Answer(const nlohmann::ordered_json& value);

    const std::string& json_text() const { return m_text; }

private:
    friend Result<Answer> strict_answer(const nlohmann::json& value);
    struct Written {};
    Answer(Written, std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// `value` written strictly: text that is not UTF-8 fails with the writer's own message.
Result<Answer> strict_answer(const nlohmann::json& value);

} // namespace lumenfold::shell
