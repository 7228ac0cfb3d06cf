// The embedded page: every file of ui/ is in the table and comes back
// byte for byte; nothing outside the table is ever served.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/asset_table.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, EveryPageFileIsEmbeddedByteForByte) {
    const fs::path ui = fs::path(VESK_SOURCE_DIR) / "ui";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ui)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string key = "/" + fs::relative(entry.path(), ui).generic_string();
        const auto served = serve_asset(page_assets(), key);
        ASSERT_TRUE(served.has_value()) << key;
        EXPECT_EQ(served->bytes, read(entry.path())) << key;
    }
    EXPECT_EQ(files, page_assets().entries.size());
}

TEST(AssetTable, ContentTypesAndTheEntryDocument) {
    const auto index = serve_asset(page_assets(), "/");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->is_html);
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(serve_asset(page_assets(), "/app.js")->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(serve_asset(page_assets(), "/styles.css")->content_type, "text/css; charset=utf-8");
    EXPECT_EQ(serve_asset(page_assets(), "/logo.png")->content_type, "image/png");
}

TEST(AssetTable, PathsOutsideTheTableYieldNothing) {
    for (const char* path : {"/../CMakeLists.txt", "/./index.html", "//index.html", "/INDEX.HTML", "/index.html/",
                             "index.html", "/views", "/index.html%00", "/nope.js"}) {
        EXPECT_FALSE(serve_asset(page_assets(), path).has_value()) << path;
    }
}

TEST(AssetTable, PolicyCarriesTheHashOfTheOneInlineScript) {
    const std::string policy(page_assets().content_policy);
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("img-src 'self' data:"), std::string::npos);
    // Styles from the style sheet only: no inline style attribute or element.
    EXPECT_NE(policy.find("style-src 'self';"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_NE(policy.find("'sha256-"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(page_assets().window_icon_rgba.size(), 4096u);
}

// Each directive closes a door default-src leaves open (base-uri, form-action
// and frame-ancestors do not fall back to it) or that a plugin could use.
TEST(AssetTable, PolicyClosesBaseFormFrameAndObject) {
    const std::string policy(page_assets().content_policy);
    for (const char* directive : {"base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'", "object-src 'none'"}) {
        EXPECT_NE(policy.find(std::string("; ") + directive), std::string::npos) << directive << " in " << policy;
    }
}

}  // namespace
}  // namespace vesk
