#include "src/device/device_file.hpp"
#include "src/device/device_store.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumenfold::device {
namespace {

struct FileCase {
    const char* name;
    std::string text;
    std::optional<Saved> expected;
};

class ReadSaved : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadSaved, GivesTheRecordOrNone) { EXPECT_EQ(read_saved(GetParam().text), GetParam().expected); }

const Saved ABC_PC_OFF{"abc", "PC", false};

INSTANTIATE_TEST_SUITE_P(
    Files, ReadSaved,
    ::testing::Values(
        FileCase{"object", R"({"id":"abc","name":"PC","enabled":false})", ABC_PC_OFF},
        FileCase{"object_any_order", R"({"enabled":true,"name":"PC","id":"abc"})", Saved{"abc", "PC", true}},
        FileCase{"object_extra_member", R"({"id":"abc","x":[1,{"y":null}],"name":"PC","enabled":false})", ABC_PC_OFF},
        FileCase{"repeated_key_inside_a_skipped_member",
                 R"({"x":{"id":1,"id":2,"y":[{"k":0,"k":0}]},"id":"abc","name":"PC","enabled":false})", ABC_PC_OFF},
        FileCase{"empty_name_kept", R"({"id":"abc","name":"","enabled":true})", Saved{"abc", "", true}},
        FileCase{"surrounding_blanks", " \t\r\n{\"id\":\"abc\",\"name\":\"PC\",\"enabled\":false}\r\n\t ", ABC_PC_OFF},
        FileCase{"array", R"(["abc","PC",false])", ABC_PC_OFF},
        FileCase{"utf8_name", "{\"id\":\"abc\",\"name\":\"B\xC3\xBCro\",\"enabled\":false}",
                 Saved{"abc", "B\xC3\xBCro", false}},
        FileCase{"array_of_two", R"(["abc","PC"])", std::nullopt},
        FileCase{"array_of_four", R"(["abc","PC",false,1])", std::nullopt},
        FileCase{"array_wrong_order", R"(["abc",false,"PC"])", std::nullopt},
        FileCase{"missing_member", R"({"id":"abc","name":"PC"})", std::nullopt},
        FileCase{"duplicate_member", R"({"id":"abc","id":"def","name":"PC","enabled":false})", std::nullopt},
        FileCase{"enabled_string", R"({"id":"abc","name":"PC","enabled":"yes"})", std::nullopt},
        FileCase{"enabled_number", R"({"id":"abc","name":"PC","enabled":1})", std::nullopt},
        FileCase{"id_number", R"({"id":7,"name":"PC","enabled":false})", std::nullopt},
        FileCase{"name_null", R"({"id":"abc","name":null,"enabled":false})", std::nullopt},
        FileCase{"null", "null", std::nullopt}, FileCase{"string", R"("abc")", std::nullopt},
        FileCase{"empty_file", "", std::nullopt},
        FileCase{"byte_order_mark", "\xEF\xBB\xBF{\"id\":\"abc\",\"name\":\"PC\",\"enabled\":false}", std::nullopt},
        FileCase{"trailing_text", R"({"id":"abc","name":"PC","enabled":false} x)", std::nullopt},
        FileCase{"two_values", R"({"id":"abc","name":"PC","enabled":false}{})", std::nullopt},
        FileCase{"not_utf8", "{\"id\":\"abc\",\"name\":\"\xFF\",\"enabled\":false}", std::nullopt},
        FileCase{"truncated", R"({"id":"abc","name":"PC",)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedText, IsTheIndentedObjectWithoutFinalLineBreak) {
    EXPECT_EQ(saved_text({"abc", "PC", true}), "{\n  \"id\": \"abc\",\n  \"name\": \"PC\",\n  \"enabled\": true\n}");
}

TEST(SavedText, EscapesQuotesBackslashesAndControlsButKeepsOtherCharacters) {
    EXPECT_EQ(saved_text({"a\"b\\c", "line\nt\x01 \xC3\xA9\x7F", false}),
              "{\n  \"id\": \"a\\\"b\\\\c\",\n  \"name\": \"line\\nt\\u0001 \xC3\xA9\x7F\",\n  \"enabled\": false\n}");
}

TEST(SavedText, ReadsBackAsTheSameRecord) {
    const Saved saved{"0123456789abcdef0123456789abcdef", "Desk \"7\"", true};
    EXPECT_EQ(read_saved(saved_text(saved)), saved);
}

class FixedRandom : public os::RandomSource {
public:
    explicit FixedRandom(std::vector<std::byte> bytes, bool fails = false)
        : m_bytes(std::move(bytes)), m_fails(fails) {}
    Status fill(std::span<std::byte> out) override {
        if (m_fails) return fail("random source failed");
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = m_bytes[i % m_bytes.size()];
        return {};
    }

private:
    std::vector<std::byte> m_bytes;
    bool m_fails;
};

std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(std::byte(v));
    return out;
}

TEST(NewDeviceId, SetsTheVersionAndVariantBits) {
    struct Case {
        int fill;
        const char* expected;
    };
    for (const Case& c :
         {Case{0x00, "00000000000040008000000000000000"}, Case{0xFF, "ffffffffffff4fffbfffffffffffffff"},
          Case{0x5A, "5a5a5a5a5a5a4a5a9a5a5a5a5a5a5a5a"}}) {
        FixedRandom random(bytes_of({c.fill}));
        EXPECT_EQ(new_device_id(random), c.expected) << c.fill;
    }
}

TEST(NewDeviceId, WritesByteZeroFirst) {
    FixedRandom random(
        bytes_of({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe}));
    EXPECT_EQ(new_device_id(random), "0123456789ab4def9032547698badcfe");
}

TEST(NewDeviceId, FailsWithTheRandomSource) {
    FixedRandom random(bytes_of({0}), true);
    auto id = new_device_id(random);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "random source failed");
}

class TableEnvironment : public os::Environment {
public:
    std::optional<std::string> computer, host, kernel;
    std::optional<std::string> var(std::string_view name) override {
        if (name == "COMPUTERNAME") return computer;
        if (name == "HOSTNAME") return host;
        return std::nullopt;
    }
    std::optional<std::string> kernel_host_name() override { return kernel; }
    std::span<const std::string> args() override { return {}; }
    std::filesystem::path current_dir() override { return "/"; }
    Result<std::filesystem::path> program_dir() override { return std::filesystem::path("/"); }
};

TEST(ComputerName, TakesTheFirstSetSourceAndDefaultsWhenEmpty) {
    using O = std::optional<std::string>;
    struct Case {
        O computer, host, kernel;
        const char* expected;
    };
    const Case cases[] = {
        {"DESK-7", "box", "kern", "DESK-7"},
        {std::nullopt, "box", "kern", "box"},
        {std::nullopt, std::nullopt, "kern", "kern"},
        {std::nullopt, std::nullopt, std::nullopt, "This computer"},
        {"", "box", "kern", "This computer"},
        {std::nullopt, "", "kern", "This computer"},
        {std::nullopt, std::nullopt, "", "This computer"},
        {std::nullopt, std::nullopt, "bad\xFF", "This computer"},
    };
    for (const Case& c : cases) {
        TableEnvironment env;
        env.computer = c.computer;
        env.host = c.host;
        env.kernel = c.kernel;
        EXPECT_EQ(computer_name(env), c.expected)
            << c.computer.value_or("-") << " / " << c.host.value_or("-") << " / " << c.kernel.value_or("-");
    }
}

} // namespace
} // namespace lumenfold::device
