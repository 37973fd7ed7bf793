#include "platform/fake/fake_os.hpp"

#include <random>
#include <system_error>

namespace lumenfold::fake {

FakeEnvironment::FakeEnvironment()
    : m_args{"/opt/lumenfold/lumenfold"}, m_current_dir("/"), m_program_dir(std::filesystem::path("/opt/lumenfold")) {}

std::optional<std::string> FakeEnvironment::var(std::string_view name) {
    std::lock_guard lock(m_mutex);
    auto it = m_vars.find(name);
    if (it == m_vars.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeEnvironment::kernel_host_name() {
    std::lock_guard lock(m_mutex);
    return m_host_name;
}

std::span<const std::string> FakeEnvironment::args() {
    std::lock_guard lock(m_mutex);
    return m_args;
}

std::filesystem::path FakeEnvironment::current_dir() {
    std::lock_guard lock(m_mutex);
    return m_current_dir;
}

Result<std::filesystem::path> FakeEnvironment::program_dir() {
    std::lock_guard lock(m_mutex);
    return m_program_dir;
}

void FakeEnvironment::set_var(std::string name, std::string value) {
    std::lock_guard lock(m_mutex);
    m_vars[std::move(name)] = std::move(value);
}

void FakeEnvironment::unset_var(std::string_view name) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_vars.find(name); it != m_vars.end()) m_vars.erase(it);
}

void FakeEnvironment::set_kernel_host_name(std::optional<std::string> name) {
    std::lock_guard lock(m_mutex);
    m_host_name = std::move(name);
}

void FakeEnvironment::set_args(std::vector<std::string> args) {
    std::lock_guard lock(m_mutex);
    m_args = std::move(args);
}

void FakeEnvironment::set_current_dir(std::filesystem::path dir) {
    std::lock_guard lock(m_mutex);
    m_current_dir = std::move(dir);
}

void FakeEnvironment::set_program_dir(Result<std::filesystem::path> dir) {
    std::lock_guard lock(m_mutex);
    m_program_dir = std::move(dir);
}

FakeFolders::FakeFolders() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("lumenfold-test-" + std::to_string(device()) + std::to_string(device()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            m_root = candidate;
            break;
        }
        if (error) {
            // Without a temporary folder every known folder answers the failure.
            m_roaming_failure = m_local_failure = m_downloads_failure =
                "cannot create a temporary folder: " + error.message();
            return;
        }
    }
    std::error_code ignored;
    for (const char* name : {"roaming", "local", "downloads"})
        std::filesystem::create_directory(m_root / name, ignored);
}

FakeFolders::~FakeFolders() {
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
}

Result<std::filesystem::path> FakeFolders::answer(const std::optional<std::string>& failure, const char* name) {
    if (failure) return fail(*failure);
    return m_root / name;
}

Result<std::filesystem::path> FakeFolders::roaming_app_data() {
    std::lock_guard lock(m_mutex);
    return answer(m_roaming_failure, "roaming");
}

Result<std::filesystem::path> FakeFolders::local_app_data() {
    std::lock_guard lock(m_mutex);
    return answer(m_local_failure, "local");
}

Result<std::filesystem::path> FakeFolders::downloads() {
    std::lock_guard lock(m_mutex);
    return answer(m_downloads_failure, "downloads");
}

void FakeFolders::fail_roaming(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_roaming_failure = std::move(text);
}

void FakeFolders::fail_local(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_local_failure = std::move(text);
}

void FakeFolders::fail_downloads(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_downloads_failure = std::move(text);
}

void FakeFolders::fail_all(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_roaming_failure = m_local_failure = m_downloads_failure = std::move(text);
}

Status FakeRandom::fill(std::span<std::byte> out) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (m_failure) return fail(*m_failure);
    for (auto& b : out) b = std::byte(m_next++);
    return {};
}

void FakeRandom::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::size_t FakeRandom::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::chrono::steady_clock::time_point FakeClock::monotonic_now() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::uint64_t FakeClock::unix_seconds() {
    std::lock_guard lock(m_mutex);
    return m_unix.count() < 0 ? 0 : static_cast<std::uint64_t>(m_unix.count() / 1000);
}

void FakeClock::sleep_for(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(duration);
    m_now += duration;
    m_unix += duration;
}

void FakeClock::advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_mutex);
    m_now += duration;
    m_unix += duration;
}

void FakeClock::set_unix_seconds(std::uint64_t seconds) {
    std::lock_guard lock(m_mutex);
    m_unix = std::chrono::seconds(seconds);
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

} // namespace lumenfold::fake
