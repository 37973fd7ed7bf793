#include "platform/shell/assets.hpp"
#include "platform/shell/context.hpp"
#include "platform/text/replace_all.hpp"
#include "tests/fixtures/read_text.hpp"
#include "ui/assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumenfold::shell {
namespace {

std::string source_file(const std::string& relative) {
    return lumenfold::testing::read_text(std::string(LUMENFOLD_SOURCE_DIR) + "/" + relative);
}

const AssetEntry& entry_of(std::string_view key) {
    for (const auto& entry : ui::embedded_assets().assets)
        if (entry.key == key) return entry;
    ADD_FAILURE() << "no entry " << key;
    return ui::embedded_assets().assets.front();
}

TEST(EmbeddedAssets, HoldTheThreePagesCompressedAndDecodeToTheirSources) {
    const auto& table = ui::embedded_assets();
    ASSERT_EQ(table.assets.size(), 3u);
    for (const char* page : {"index.html", "indicator.html", "bridge.js"}) {
        const auto& entry = entry_of(std::string("/") + page);
        // The picker page is stored with the helper's control address put in.
        const auto source = text::replace_all(source_file(std::string("ui/") + page), "@HELPER_CONTROL_ADDRESS@",
                                              LUMENFOLD_HELPER_CONTROL_ADDRESS);
        auto decoded = decode_asset(entry);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, source) << page;
        EXPECT_NE(std::string(entry.stored.begin(), entry.stored.end()), source) << page << " is stored plain";
    }
}

TEST(EmbeddedAssets, ThePickerCallsTheHelperOnItsControlAddress) {
    const auto page = decode_asset(entry_of("/index.html"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_NE(page->find("var HELPER = \"http://127.0.0.1:47409\";"), std::string::npos);
    EXPECT_EQ(page->find('@'), std::string::npos);
}

TEST(DecodeAsset, RefusesDamagedAndTruncatedStreams) {
    const auto& real = entry_of("/index.html");
    const AssetEntry truncated{"/index.html", real.stored.first(real.stored.size() / 2)};
    auto cut = decode_asset(truncated);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "failed to decompress the asset /index.html: unexpected end of stream");

    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto damaged = decode_asset(AssetEntry{"/x", garbage});
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().starts_with("failed to decompress the asset /x: ")) << damaged.error();
}

struct LookupCase {
    const char* path;
    const char* key;
};

class OwnOriginLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(OwnOriginLookup, AnswersThePageOrThePicker) {
    const auto& c = GetParam();
    auto found = find_asset(ui::embedded_assets(), c.path);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->key, c.key);
    EXPECT_EQ(lookup_asset(ui::embedded_assets(), c.path).value(), decode_asset(entry_of(c.key)).value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnOriginLookup,
    ::testing::Values(LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
                      LookupCase{"/index.html", "/index.html"}, LookupCase{"/index", "/index.html"},
                      LookupCase{"/indicator", "/indicator.html"}, LookupCase{"/indicator.html", "/indicator.html"},
                      LookupCase{"/indicator/", "/indicator.html"}, LookupCase{"/bridge.js", "/bridge.js"},
                      LookupCase{"/nope", "/index.html"}, LookupCase{"/nope/deeper/", "/index.html"},
                      LookupCase{"indicator", "/indicator.html"}, LookupCase{"//indicator.html", "/indicator.html"},
                      LookupCase{"/%69ndicator", "/indicator.html"}, LookupCase{"/indicator%2Ehtml", "/indicator.html"},
                      LookupCase{"/Indicator", "/index.html"}, LookupCase{"/%FF", "/index.html"}));

TEST(OwnOriginLookup, WithoutAnIndexFailsNamingTheDecodedPath) {
    const AssetEntry only[] = {AssetEntry{"/other.html", entry_of("/indicator.html").stored}};
    const EmbeddedAssetTable table{only};
    EXPECT_EQ(find_asset(table, "/other").value().key, "/other.html");
    EXPECT_EQ(lookup_asset(table, "/a%20b/").error(), "asset not found: a b");
    EXPECT_EQ(lookup_asset(table, "/").error(), "asset not found: index.html");
}

TEST(PercentDecodePath, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode_path("/%E2%82%AC"), "/\xE2\x82\xAC");
    EXPECT_EQ(percent_decode_path("/%FF"), "/\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_path("/%E2%82"), "/\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_path("/%C0%AF"), "/\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_path("/%zz%4"), "/%zz%4");
}

TEST(MimeType, FollowsTheExtension) {
    EXPECT_EQ(mime_type_for("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for("/bridge.js"), "text/javascript");
    EXPECT_EQ(mime_type_for("/a/B.PNG"), "image/png");
    EXPECT_EQ(mime_type_for("/a.dir/file"), "application/octet-stream");
}

} // namespace
} // namespace lumenfold::shell
