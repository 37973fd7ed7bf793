#include "src/hosts/host_file.hpp"

#include "platform/os/file_io.hpp"
#include "platform/text/json_strict.hpp"

namespace lumenfold::hosts {
namespace {

using Json = nlohmann::ordered_json;

Result<std::optional<std::string>> read_current(const Json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return fail("current is not a string");
    return std::optional<std::string>{value.get<std::string>()};
}

Result<std::vector<std::string>> read_hosts(const Json& value) {
    if (!value.is_array()) return fail("hosts is not an array");
    std::vector<std::string> hosts;
    for (const auto& entry : value) {
        if (!entry.is_string()) return fail("a host is not a string");
        hosts.push_back(entry.get<std::string>());
    }
    return hosts;
}

} // namespace

Result<HostList> parse_host_list(std::string_view text) {
    const Json value = LF_TRY(text::parse_strict_json(text));
    HostList list;
    if (value.is_object()) {
        auto hosts = value.find("hosts");
        if (hosts == value.end()) return fail("missing field `hosts`");
        list.hosts = LF_TRY(read_hosts(*hosts));
        if (auto current = value.find("current"); current != value.end()) list.current = LF_TRY(read_current(*current));
        return list;
    }
    if (value.is_array() && value.size() == 2) {
        auto current = LF_TRY(read_current(value[0]));
        auto hosts = LF_TRY(read_hosts(value[1]));
        return HostList{std::move(current), std::move(hosts)};
    }
    return fail("not a host list");
}

Result<HostList> read_host_list(const std::filesystem::path& path) {
    const auto text = LF_TRY(os::read_settings_file(path));
    if (!text) return HostList{};
    auto list = parse_host_list(*text);
    return list ? std::move(*list) : HostList{};
}

std::string write_host_list(const HostList& list) {
    std::string out = "{\n  \"current\": ";
    out += list.current ? Json(*list.current).dump() : "null";
    out += ",\n  \"hosts\": [";
    if (!list.hosts.empty()) {
        out += "\n";
        for (std::size_t i = 0; i < list.hosts.size(); ++i) {
            out += "    " + Json(list.hosts[i]).dump();
            out += i + 1 < list.hosts.size() ? ",\n" : "\n";
        }
        out += "  ";
    }
    out += "]\n}";
    return out;
}

} // namespace lumenfold::hosts
