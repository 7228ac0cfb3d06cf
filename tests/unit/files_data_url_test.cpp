/*
 * Checks how a file becomes an answer for inline viewing: its media type, its size cap, and the
 * JSON that carries digest, data URL and text. Two table tests call the helpers directly. The
 * fixture tests go through the command: put writes a file below the sandbox root, and data_url
 * builds the arguments for alice and runs the command on that path. The last test covers the
 * reveal command, which refuses a folder with the same "no such file" wording.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "../fixtures/tools/tool_sandbox.hpp"
#include "commands/files/files.hpp"
#include "commands/files/files_data_url.hpp"
#include "core/codec.hpp"

namespace vesk {
namespace {

using testing::call;
using testing::ToolSandbox;

// The text after the last dot decides, so archive.tar.gz counts as gz and png.exe as exe, and both
// fall to application/octet-stream. An empty name or a trailing dot leaves nothing to match and
// ends there too.
TEST(FilesDataUrl, MediaTypeByLastExtensionIgnoringCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"photo.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.JpEg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"logo.svg", "image/svg+xml"},
        {"a.bmp", "image/bmp"},
        {"doc.pdf", "application/pdf"},
        {"notes.md", "text/plain"},
        {"a.txt", "text/plain"},
        {"run.LOG", "text/plain"},
        {"archive.tar.gz", "application/octet-stream"},
        {"png.exe", "application/octet-stream"},
        {"pdf", "application/pdf"},  // no dot: the whole name is compared
        {"PNG", "image/png"},
        {"README", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(media_type(name), type) << name;
}

// An absent cap gives 4,194,304 bytes, and a given one is pulled into the range 1,024 to
// 6,000,000: -5 becomes 1,024, 10,000,000 becomes 6,000,000, and 50,000 stays.
TEST(FilesDataUrl, InlineCapDefaultsAndClamps) {
    const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
        {std::nullopt, 4'194'304}, {100, 1'024}, {-5, 1'024}, {1'024, 1'024},
        {6'000'000, 6'000'000}, {10'000'000, 6'000'000}, {50'000, 50'000},
    };
    for (const auto& [given, cap] : cases) EXPECT_EQ(inline_cap(given), cap) << given.value_or(-1);
}

class FileDataUrlCommand : public ::testing::Test {
protected:
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the caller gets the path and reads it.
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        const auto file = vc_.root() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // send_max keeps two cases apart: without it the maxBytes key is absent, and with it a null
    // max_bytes goes out as an explicit JSON null.
    CmdResult data_url(const std::string& path, const Json& max_bytes = nullptr, bool send_max = false) {
        Json args{{"me", "alice"}, {"path", path}};
        if (send_max) args["maxBytes"] = max_bytes;
        return call(cmd_file_data_url, args);
    }
    ToolSandbox vc_{testing::kIdleChatTool};
};

TEST_F(FileDataUrlCommand, ImageGetsDataUrlDigestAndNoText) {
    // The explicit length of 16 keeps the two NUL bytes and the text behind them; built from the
    // pointer alone, the string would end after 8 bytes.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0binary", 16);
    const auto file = put("Shot.PNG", bytes);
    const auto result = data_url(file.string());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (Json{{"name", "Shot.PNG"},
                             {"size", 16},
                             {"sha256", hex_encode(sha256(bytes))},
                             {"mime", "image/png"},
                             {"is_image", true},
                             {"data_url", "data:image/png;base64," + base64_encode(bytes)},
                             {"text", nullptr}}));
}

TEST_F(FileDataUrlCommand, TextPdfAndOtherTypes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool has_url;
        bool has_text;
    };
    // Text is returned at 20,000 bytes but not at 30,000, and the longer file still succeeds, with
    // neither text nor URL.
    const Case cases[] = {
        {"notes.md", "# hi \xff there", false, true},  // invalid UTF-8 replaced, never an error
        {"big.txt", std::string(30'000, 'a'), false, false},
        {"edge.txt", std::string(20'000, 'b'), false, true},
        {"bundle.tar.gz", "\x1f\x8b", false, false},
        {"paper.pdf", "%PDF-1.4", true, false},
    };
    for (const auto& c : cases) {
        const auto result = data_url(put(c.name, c.bytes).string());
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        EXPECT_EQ((*result)["data_url"] != "", c.has_url) << c.name;
        EXPECT_EQ((*result)["text"].is_string(), c.has_text) << c.name;
        EXPECT_EQ((*result)["is_image"], false) << c.name;
        EXPECT_EQ((*result)["size"], c.bytes.size()) << c.name;
    }
    const auto md = data_url((vc_.root() / "notes.md").string());
    // The one bad byte becomes the three-byte U+FFFD, so the text has 14 bytes while the size
    // checked in the loop stays at the 12 on disk.
    EXPECT_EQ((*md)["text"], "# hi \xEF\xBF\xBD there");
    const auto pdf = data_url((vc_.root() / "paper.pdf").string());
    EXPECT_EQ((*pdf)["data_url"], "data:application/pdf;base64," + base64_encode("%PDF-1.4"));
}

TEST_F(FileDataUrlCommand, CapRefusesBigFilesUnlessRaised) {
    const auto file = put("large.jpg", std::string(5'000'000, 'j'));
    const auto refused = data_url(file.string());
    ASSERT_FALSE(refused.ok());
    // The message rounds down to whole KB: 5,000,000 / 1,024 is 4,882.8 and shows as 4882.
    EXPECT_EQ(refused.error(), "file too big for inline view (4882 KB > 4096 KB cap) — open it from the Files tab");
    // An explicit null must act like an absent cap, hence the same error text.
    const auto null_cap = data_url(file.string(), nullptr, true);
    ASSERT_FALSE(null_cap.ok());
    EXPECT_EQ(null_cap.error(), refused.error());
    const auto allowed = data_url(file.string(), 6'000'000, true);
    ASSERT_TRUE(allowed.ok()) << allowed.error();
    EXPECT_EQ((*allowed)["size"], 5'000'000);

    // 100 is raised to the 1,024-byte floor: a 1,024-byte file passes, 1,025 does not.
    EXPECT_TRUE(data_url(put("k.txt", std::string(1'024, 'k')).string(), 100, true).ok());
    const auto over = data_url(put("k2.txt", std::string(1'025, 'k')).string(), 100, true);
    ASSERT_FALSE(over.ok());
    // The comparison is made in bytes, so 1,025 against 1,024 is refused although both print as 1
    // KB.
    EXPECT_EQ(over.error(), "file too big for inline view (1 KB > 1 KB cap) — open it from the Files tab");
}

TEST_F(FileDataUrlCommand, BareReceivedNameIsResolved) {
    vc_.write("data/files/alice/pic.gif", "GIF89a");
    const auto result = data_url("pic.gif");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["name"], "pic.gif");
    EXPECT_EQ((*result)["mime"], "image/gif");
    EXPECT_EQ((*result)["data_url"], "data:image/gif;base64," + base64_encode("GIF89a"));
}

TEST_F(FileDataUrlCommand, MissingOrUnresolvableGivesNoSuchFile) {
    std::filesystem::create_directories(vc_.root() / "folder.png");
    // The last path holds a NUL and needs its length of 7 to survive; the error must repeat each
    // path unchanged.
    for (const std::string& path : {std::string("nothing.png"), (vc_.root() / "folder.png").string(),
                                   std::string("../../no-such-folder/secret.png"), std::string("a\0b.png", 7)}) {
        const auto result = data_url(path);
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error(), "no such file: " + path);
    }
}

TEST(FilesReveal, ReportsSizeOfRegularFilesOnly) {
    ToolSandbox vc{testing::kIdleChatTool};
    const auto file = vc.write("data/downloads/alice/a.bin", std::string(1234, 'z'));
    const auto found = call(cmd_files_reveal, {{"path", file.string()}});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, (Json{{"path", file.string()}, {"size", 1234}}));
    const auto folder = (vc.home() / "data/downloads").string();
    const auto refused = call(cmd_files_reveal, {{"path", folder}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no such file: " + folder);
}

}  // namespace
}  // namespace vesk
