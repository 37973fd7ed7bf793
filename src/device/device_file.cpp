#include "src/device/device_file.hpp"

#include "platform/text/json_strict.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::device {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::optional<Saved> saved_from_object(const OrderedJson& object) {
    // The strict reader has already refused duplicate members, so each key is here at most once.
    const auto id = object.find("id");
    const auto name = object.find("name");
    const auto enabled = object.find("enabled");
    if (id == object.end() || name == object.end() || enabled == object.end()) return std::nullopt;
    if (!id->is_string() || !name->is_string() || !enabled->is_boolean()) return std::nullopt;
    return Saved{id->get<std::string>(), name->get<std::string>(), enabled->get<bool>()};
}

std::optional<Saved> saved_from_array(const OrderedJson& array) {
    if (array.size() != 3) return std::nullopt;
    if (!array[0].is_string() || !array[1].is_string() || !array[2].is_boolean()) return std::nullopt;
    return Saved{array[0].get<std::string>(), array[1].get<std::string>(), array[2].get<bool>()};
}

} // namespace

std::optional<Saved> read_saved(std::string_view text) {
    auto value = text::parse_strict_json(text);
    if (!value) return std::nullopt;
    if (value->is_object()) return saved_from_object(*value);
    if (value->is_array()) return saved_from_array(*value);
    return std::nullopt;
}

std::string saved_text(const Saved& saved) {
    OrderedJson object = OrderedJson::object();
    object["id"] = saved.id;
    object["name"] = saved.name;
    object["enabled"] = saved.enabled;
    // Text that was read or taken from the environment is valid UTF-8; the replacing handler only
    // keeps a writer exception from ever escaping here.
    return object.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace lumenfold::device
