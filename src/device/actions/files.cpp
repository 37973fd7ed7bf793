#include "src/device/actions/files.hpp"

#include "platform/os/atomic_file.hpp"
#include "platform/os/file_io.hpp"
#include "platform/text/base64.hpp"
#include "src/device/actions/files_names.hpp"
#include "src/device/dispatch_args.hpp"

#include <filesystem>
#include <system_error>

namespace lumenfold::device {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The last named component, as the host should call the file; "file" when there is none (the
// root, or a path that ends in "..").
std::string last_component(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last.empty() || last == "..") return "file";
    return std::string(last);
}

bool something_lies_at(const fs::path& path) {
    std::error_code error;
    static_cast<void>(fs::status(path, error));
    return !error;
}

Status create_parent_folders(const fs::path& target) {
    const fs::path parent = target.parent_path();
    if (parent.empty()) return {};
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return fail(os::os_error_text(error));
    return {};
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether something other than a file or a folder lies at `target` (a device, a pipe): that
// can only be written in place.
bool special_file_at(const fs::path& target) {
    std::error_code error;
    const auto status = fs::status(target, error);
    return !error && !fs::is_regular_file(status) && !fs::is_directory(status);
}

ActionResult write_to_device_path(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    LF_TRY(create_parent_folders(target));
    // The file holds its old content or the whole new one, whatever ends the write (a kill, a
    // full disk): the new content is written beside it and renamed over it.
    const Status written =
        special_file_at(target) ? os::write_whole_file(target, bytes) : os::replace_file(target, as_text(bytes));
    LF_TRY_PREFIXED("Can't write " + target.string() + ": ", written);
    return Json{{"device_path", target.string()}};
}

ActionResult write_to_downloads(const fs::path& downloads, const std::string& safe_name,
                                const std::vector<std::uint8_t>& bytes) {
    // Number 1 is the safe name itself; numbered names start at 2 and have no upper bound.
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate = downloads / (n == 1 ? safe_name : numbered_file_name(safe_name, n));
        if (something_lies_at(candidate)) continue;
        LF_TRY(create_parent_folders(candidate));
        // Something may have appeared since the look: then it keeps its name and the file takes
        // the next number.
        const bool created =
            LF_TRY_PREFIXED("Can't write " + candidate.string() + ": ", os::write_new_file(candidate, as_text(bytes)));
        if (created) return Json{{"device_path", candidate.string()}};
    }
}

} // namespace

ActionResult action_file_read(const Json& args) {
    const std::string path = LF_TRY(require_text(args, "path"));
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error) return fail("Can't read " + path + ": " + os::os_error_text(error));
    if (!fs::is_regular_file(status)) return fail(path + " is not a file");
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return fail("Can't read " + path + ": " + os::os_error_text(error));
    if (size > FILE_READ_LIMIT)
        return fail(path + " is " + std::to_string(size / 1'000'000) + " MB; the limit is 20 MB");
    const auto bytes = LF_TRY(os::read_whole_file(path, static_cast<std::size_t>(size)));
    // Members set one by one: an initializer list would copy the Base64 text, which is the size
    // of the file and a third more.
    Json answer = Json::object();
    answer["data"] = text::base64_encode(bytes);
    answer["name"] = last_component(path);
    return answer;
}

ActionResult action_file_write(os::Folders* folders, const Json& args) {
    // The text is decoded where it lies in the arguments, without a copy of its own.
    const Json* data = argument(args, "data");
    if (data == nullptr || !data->is_string()) return fail("data is required");
    const auto bytes = LF_TRY(text::base64_decode(data->get_ref<const std::string&>()));

    const std::string safe_name = safe_file_name(text_argument(args, "name").value_or("file"));
    if (auto device_path = text_argument(args, "device_path"); device_path && !device_path->empty())
        return write_to_device_path(*device_path, bytes);

    if (folders == nullptr) return fail("unknown path");
    auto downloads = folders->downloads();
    if (!downloads) return fail("unknown path");
    return write_to_downloads(*downloads, safe_name, bytes);
}

} // namespace lumenfold::device
