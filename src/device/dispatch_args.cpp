#include "src/device/dispatch_args.hpp"

namespace lumenfold::device {

const nlohmann::json* argument(const nlohmann::json& args, std::string_view name) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

Result<double> require_number(const nlohmann::json& args, std::string_view name) {
    const nlohmann::json* value = argument(args, name);
    if (value == nullptr || !value->is_number()) return fail(std::string(name) + " is required");
    return value->get<double>();
}

std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view name) {
    const nlohmann::json* value = argument(args, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

Result<std::string> require_text(const nlohmann::json& args, std::string_view name) {
    if (auto text = text_argument(args, name)) return std::move(*text);
    return fail(std::string(name) + " is required");
}

} // namespace lumenfold::device
