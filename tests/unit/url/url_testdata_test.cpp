// Runs the web-platform-tests URL data: every parse of urltestdata.json with each getter, and
// every host of toascii.json.

#include "platform/text/url/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace lumenfold::text {
namespace {

namespace fs = std::filesystem;

// The data may be newer than the parser in places. Entries listed here (by input) are expected
// to differ, each with the reason; an entry that starts to pass must be taken off the list.
const std::map<std::string, std::string>& known_differences() {
    // Empty, so every entry must match. Entries are keyed by input alone, so listing an input
    // would cover it under every base it appears with.
    static const std::map<std::string, std::string> entries = {};
    return entries;
}

const std::map<std::string, std::string>& known_toascii_differences() {
    // Keyed by the host text exactly as it appears in toascii.json, before it is put into a URL.
    static const std::map<std::string, std::string> entries = {
        {"1.\xD9\x8A", "ICU 72 (as WebKit's ICU) applies the bidi rule to the digit label of a bidi "
                       "domain; the newer UTS #46 revision of this data accepts it"},
    };
    return entries;
}

fs::path testdata_file(const std::string& name) {
    // Lookup order: the repo's fixtures, then a shared directory beside the repo, then
    // $LUMENFOLD_TESTDATA, first under url/ and then directly.
    const fs::path in_repo = fs::path(LUMENFOLD_SOURCE_DIR) / "tests" / "fixtures" / "url" / name;
    if (fs::exists(in_repo)) return in_repo;
    const fs::path beside_repo = fs::path(LUMENFOLD_SOURCE_DIR) / ".." / "shared" / "testdata" / "url" / name;
    if (fs::exists(beside_repo)) return beside_repo;
    if (const char* root = std::getenv("LUMENFOLD_TESTDATA")) {
        for (const fs::path& candidate : {fs::path(root) / "url" / name, fs::path(root) / name}) {
            if (fs::exists(candidate)) return candidate;
        }
    }
    // When nothing exists, the beside-repo path is returned anyway, so the "cannot read" message
    // names a concrete place.
    return beside_repo;
}

nlohmann::json load(const std::string& name) {
    std::ifstream in(testdata_file(name), std::ios::binary);
    // A missing file and a malformed one both come back as JSON null, which the tests catch with
    // is_array() instead of an exception.
    if (!in) return nullptr;
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

// Printable form of an input for failure messages: the data holds NULs and controls.
std::string shown(const std::string& text) { return nlohmann::json(text).dump(); }

// The first getter that differs from the entry, as "getter: got X, want Y", or "".
std::string first_difference(const Url& url, const nlohmann::json& entry) {
    // All getters are computed up front. Their order decides which difference gets reported, with
    // href checked first.
    const std::pair<const char*, std::string> getters[] = {
        {"href", url.href()},         {"origin", url.origin().serialize()},
        {"protocol", url.protocol()}, {"username", url.username},
        {"password", url.password},   {"host", url.host_text()},
        {"hostname", url.hostname()}, {"port", url.port_text()},
        {"pathname", url.pathname()}, {"search", url.search()},
        {"hash", url.hash()},
    };
    for (const auto& [name, got] : getters) {
        // Only the getters an entry lists are compared, so entries carrying just a few fields
        // still check.
        if (!entry.contains(name)) continue;
        const std::string want = entry[name].get<std::string>();
        if (got != want) return std::string(name) + ": got " + shown(got) + ", want " + shown(want);
    }
    return {};
}

// What went wrong with one entry, or "" when it matches.
std::string check_entry(const nlohmann::json& entry) {
    std::optional<Url> base;
    // A null base in the data means the input is parsed with no base.
    if (entry["base"].is_string()) {
        auto parsed_base = parse_url(entry["base"].get<std::string>());
        // A bad base counts as this entry's problem, so the loop carries on to the other entries.
        if (!parsed_base) return "base fails to parse: " + parsed_base.error();
        base = std::move(*parsed_base);
    }
    const auto url = parse_url(entry["input"].get<std::string>(), base ? &*base : nullptr);
    // For failure entries, any successful parse is a problem; the value of the failure key is
    // never read.
    if (entry.contains("failure")) return url ? "parsed as " + shown(url->href()) + ", want failure" : "";
    if (!url) return "failed with \"" + url.error() + "\"";
    return first_difference(*url, entry);
}

TEST(UrlTestData, EveryEntryParsesAsTheDataSays) {
    const nlohmann::json data = load("urltestdata.json");
    ASSERT_TRUE(data.is_array()) << "cannot read " << testdata_file("urltestdata.json");
    int checked = 0;
    for (const nlohmann::json& entry : data) {
        // Plain strings in the array are comments and are not counted.
        if (!entry.is_object()) continue; // a comment line
        ++checked;
        const std::string input = entry["input"].get<std::string>();
        // The base is used only for the failure message; check_entry reads it again itself.
        const std::string base = entry["base"].is_string() ? entry["base"].get<std::string>() : "(none)";
        const std::string problem = check_entry(entry);
        const bool listed = known_differences().contains(input);
        if (listed) {
            // A listed entry must still fail, so the list can't keep entries that now pass.
            EXPECT_FALSE(problem.empty()) << "input " << shown(input) << " now passes: take it off the list";
        } else {
            EXPECT_TRUE(problem.empty()) << "input " << shown(input) << " base " << shown(base) << ": " << problem;
        }
    }
    // Pins the number of object entries, so a changed data file shows up here even when every
    // entry passes.
    EXPECT_EQ(checked, 866);
}

TEST(UrlTestData, EveryToAsciiHostMatches) {
    const nlohmann::json data = load("toascii.json");
    ASSERT_TRUE(data.is_array()) << "cannot read " << testdata_file("toascii.json");
    int checked = 0;
    for (const nlohmann::json& entry : data) {
        if (!entry.is_object()) continue;
        ++checked;
        const std::string input = entry["input"].get<std::string>();
        // Each host goes through the full parser inside an https URL. The later "/x" pathname
        // check shows that no part of the input leaked past the host.
        const auto url = parse_url("https://" + input + "/x");
        if (known_toascii_differences().contains(input)) {
            // Mirrors the checks below: null output means the parse must fail; otherwise the
            // hostname must equal the output.
            const bool passes = entry["output"].is_null() ? !url : url && url->hostname() == entry["output"];
            EXPECT_FALSE(passes) << shown(input) << " now passes: take it off the list";
            continue;
        }
        if (entry["output"].is_null()) {
            // The ternary avoids reading hostname() when the parse failed as expected.
            EXPECT_FALSE(url) << shown(input) << " gave host " << shown(url ? url->hostname() : "");
            continue;
        }
        const std::string want = entry["output"].get<std::string>();
        // ASSERT ends the whole test at the first host that fails to parse, unlike the EXPECTs,
        // which only record the failure.
        ASSERT_TRUE(url) << shown(input) << " failed with \"" << url.error() << "\"";
        EXPECT_EQ(url->hostname(), want) << shown(input);
        EXPECT_EQ(url->pathname(), "/x") << shown(input);
    }
    // The count of object entries in toascii.json, with comment strings excluded.
    EXPECT_EQ(checked, 47);
}

} // namespace
} // namespace lumenfold::text
