// Build-time generator: compresses every file of a page folder with Brotli
// into a C++ source holding the asset table, the content policy (with the
// SHA-256 of the entry document's one inline script) and the window icon.
//
//   vesk_embed_assets --dir ui --icon icons/32x32.rgba --out assets.cpp [--policy-from index.html]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> brotli(const std::string& bytes) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (out_size == 0) out_size = bytes.size() + 1024;
    std::vector<std::uint8_t> out(out_size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size, out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::string sha256_base64(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return reinterpret_cast<char*>(b64);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Bodies of <script> elements that have no src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> found;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        const std::size_t tag_end = low.find('>', pos);
        if (tag_end == std::string::npos) break;
        const std::string tag = low.substr(pos, tag_end - pos);
        const std::size_t close = low.find("</script>", tag_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") == std::string::npos && tag.find(" src ") == std::string::npos) {
            found.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        pos = close + 9;
    }
    return found;
}

std::string policy_for(const std::string& html) {
    const auto scripts = inline_scripts(html);
    if (scripts.size() > 1) throw std::runtime_error("the entry document may hold at most one inline script");
    std::string script_src = "script-src 'self'";
    if (!scripts.empty()) script_src += " 'sha256-" + sha256_base64(scripts.front()) + "'";
    return "default-src 'self'; " + script_src +
           "; style-src 'self'; img-src 'self' data:; connect-src 'self'"
           // Nothing may rebase the page's links, post a form, frame the page or load a plugin.
           "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20 || c >= 0x7f) { char buf[8]; std::snprintf(buf, sizeof buf, "\\%03o", c); out += buf; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    out << "alignas(16) const std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n ";
        out << static_cast<unsigned>(bytes[i]) << ',';
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> dir, out_path, icon, policy_from;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--dir") dir = argv[i + 1];
        else if (flag == "--out") out_path = argv[i + 1];
        else if (flag == "--icon") icon = argv[i + 1];
        else if (flag == "--policy-from") policy_from = argv[i + 1];
        else { std::cerr << "unknown flag " << flag << "\n"; return 2; }
    }
    if (!dir || !out_path || !icon) {
        std::cerr << "usage: vesk_embed_assets --dir DIR --icon RGBA --out FILE [--policy-from HTML]\n";
        return 2;
    }
    try {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        const fs::path index = *dir / "index.html";
        if (!fs::exists(index)) throw std::runtime_error("the page folder has no index.html");
        const std::string policy = policy_for(read_file(policy_from ? *policy_from : index));
        const std::string icon_bytes = read_file(*icon);
        if (icon_bytes.size() != 32 * 32 * 4) throw std::runtime_error("the window icon must be 32x32 RGBA (4096 bytes)");

        std::ostringstream out;
        out << "// Generated by vesk_embed_assets from " << dir->filename().string() << "/. Do not edit.\n"
            << "#include \"core/asset_table.hpp\"\n\nnamespace vesk {\nnamespace {\n\n";
        std::vector<std::pair<std::string, std::size_t>> rows;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string bytes = read_file(files[i]);
            write_bytes(out, "asset_" + std::to_string(i), brotli(bytes));
            rows.emplace_back("/" + fs::relative(files[i], *dir).generic_string(), bytes.size());
        }
        write_bytes(out, "window_icon", std::vector<std::uint8_t>(icon_bytes.begin(), icon_bytes.end()));
        out << "\nconst AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out << "    {" << cpp_string(rows[i].first) << ", asset_" << i << ", " << rows[i].second << "},\n";
        }
        out << "};\n\n}  // namespace\n\nconst AssetTable& page_assets() {\n"
            << "    static const AssetTable table{entries, " << cpp_string(policy) << ", window_icon};\n"
            << "    return table;\n}\n\n}  // namespace vesk\n";

        std::ofstream file(*out_path, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) throw std::runtime_error("cannot write " + out_path->string());
    } catch (const std::exception& e) {
        std::cerr << "vesk_embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
