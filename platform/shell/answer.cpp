#include "platform/shell/answer.hpp"

namespace lumenfold::shell {

Answer::Answer(const nlohmann::json& value)
    : m_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}

Answer::Answer(const nlohmann::ordered_json& value)
    : m_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {}

Answer Answer::from_json_text(std::string text) { return Answer(Written{}, std::move(text)); }

Result<Answer> strict_answer(const nlohmann::json& value) {
    try {
        return Answer::from_json_text(value.dump());
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

} // namespace lumenfold::shell
