// The own origin, lumenfold://app/, served from the backend's asset hook.

#include "platform/linux/gtk/own_origin.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/integration/gtk/hooks_fixture.hpp"

namespace lumenfold::gtk_test {
namespace {

using nlohmann::json;

// The same picker page is served at three paths. Its ellipsis character checks that non-ASCII text
// survives with the charset.
const std::string PICKER =
    "<!doctype html><html><head><title>picker</title></head><body>Change host\u2026</body></html>";

class OwnOriginTest : public HooksTest {
protected:
    // Assets are filled after HooksTest::SetUp has installed the hooks. serve_asset looks the map
    // up on each request, so the entries set here are seen by later loads.
    void SetUp() override {
        HooksTest::SetUp();
        for (const char* path : {"/", "/index.html", "/index"}) assets[path] = {PICKER, "text/html"};
        assets["/indicator.html"] = {"<!doctype html><p id=who>banner</p>", "text/html"};
        assets["/data.json"] = {R"({"a":"\u00e9"})", "application/json"};
    }
};

TEST_F(OwnOriginTest, ServesPagesThroughTheHookWithCharset) {
    auto window = open("main", "lumenfold://app/index.html");
    ASSERT_TRUE(wait_for_page(*window, "location.protocol === 'lumenfold:' && document.readyState === 'complete'"));
    EXPECT_EQ(*page_value(*window, "document.body.textContent"), "Change host\u2026");
    EXPECT_EQ(*page_value(*window, "document.characterSet"), "UTF-8");
    EXPECT_EQ(*page_value(*window, "location.origin"), "lumenfold://app");
    // The page API is there on the own origin too.
    EXPECT_EQ(*page_value(*window, "typeof window.__LUMENFOLD__.core.invoke"), "function");

    struct Case {
        const char* path;
        int status;
        const char* type;
    };
    // Every answer's type carries a charset. A missing asset gets 404 with the hook's failure text
    // as its body, which is also why served lists /missing.
    const std::vector<Case> cases{
        {"/", 200, "text/html; charset=utf-8"},
        {"/index", 200, "text/html; charset=utf-8"},
        {"/indicator.html", 200, "text/html; charset=utf-8"},
        {"/data.json", 200, "application/json; charset=utf-8"},
        {"/missing", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        // The script settles to an array of status, content type, CSP header and body, or to a
        // string starting with E: if fetch rejects, which then fails the is_array check.
        auto answer =
            page_value(*window, std::string("fetch('") + c.path +
                                    "').then(async (r) => [r.status, r.headers.get('content-type'), "
                                    "r.headers.get('content-security-policy'), await r.text()], (e) => 'E:' + e)");
        ASSERT_TRUE(answer && answer->is_array()) << c.path;
        EXPECT_EQ((*answer)[0], c.status) << c.path;
        EXPECT_EQ((*answer)[1], c.type) << c.path;
        // Own-origin answers carry no content-security-policy header.
        EXPECT_TRUE((*answer)[2].is_null()) << c.path;
        if (c.status == 404) {
            EXPECT_EQ((*answer)[3], std::string("asset not found: ") + c.path);
        }
    }
    EXPECT_NE(std::find(served.begin(), served.end(), "/missing"), served.end());
}

// The page tries the own origin twice, once through an iframe and once through fetch. Only the
// fetch is checked, and it must reject.
TEST_F(OwnOriginTest, RemotePagesCannotLoadTheOwnOrigin) {
    fixtures::HttpServer server{
        {{"/",
          {200, "text/html; charset=utf-8", "<!doctype html><iframe src='lumenfold://app/index.html'></iframe>", {}}}}};
    auto window = open("main", server.url("/"));
    ASSERT_TRUE(wait_for_page(*window, "document.readyState === 'complete'"));
    auto fetched = page_value(*window, "fetch('lumenfold://app/index.html').then(() => 'loaded', () => 'refused')");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, "refused");
}

// A host other than app gets an unknown host page without the asset hook being called, so any
// entry in served fails the test.
TEST_F(OwnOriginTest, OtherHostsOfTheSchemeGetNothing) {
    auto window = open("main", "lumenfold://elsewhere/index.html");
    ASSERT_TRUE(wait_for_page(*window, "location.host === 'elsewhere' && document.readyState === 'complete'"));
    EXPECT_EQ(*page_value(*window, "document.body ? document.body.textContent : ''"), "unknown host");
    for (const auto& path : served) ADD_FAILURE() << "served " << path;
}

// content_type_for adds a utf-8 charset to text-like types, JSON and SVG among them. It keeps a
// type that already names its charset, leaves image/png bare and turns an empty type into
// application/octet-stream.
TEST(ContentTypeTest, TextTypesCarryCharset) {
    struct Case {
        const char* mime;
        const char* header;
    };
    const std::vector<Case> cases{
        {"text/html", "text/html; charset=utf-8"},
        {"text/javascript", "text/javascript; charset=utf-8"},
        {"application/json", "application/json; charset=utf-8"},
        {"image/svg+xml", "image/svg+xml; charset=utf-8"},
        {"text/html; charset=UTF-8", "text/html; charset=UTF-8"},
        {"image/png", "image/png"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(gtk::content_type_for(c.mime), c.header) << c.mime;
}

} // namespace
} // namespace lumenfold::gtk_test
