/*
 * Builds Answer texts. The constructors use the lenient compact writer, while strict_answer uses
 * the strict writer and passes on its failure.
 */
#include "platform/shell/answer.hpp"

#include "platform/text/json_write.hpp"

namespace lumenfold::shell {

Answer::Answer(const nlohmann::json& value) : m_text(text::compact_json(value)) {}

Answer::Answer(const nlohmann::ordered_json& value) : m_text(text::compact_json(value)) {}

Result<Answer> strict_answer(const nlohmann::json& value) {
    auto text = LF_TRY(text::strict_compact_json(value));
    // The Written tag constructor takes text that is already JSON, so it is not written a second
    // time.
    return Answer(Answer::Written{}, std::move(text));
}

} // namespace lumenfold::shell
