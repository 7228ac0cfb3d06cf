/*
 * Turns base64 text and a proposed name into a file on disk whose path can be handed on. The text
 * is bounded and decoded first, then the bytes are checked, the folder is made private and cleared
 * of old files, and the bytes are written under a random prefix plus the cleaned name. Nothing is
 * kept in memory between calls: the folder is the only state, and old files leave it only when
 * another file is staged.
 */
#include "commands/files/files_staging.hpp"

#include <sys/stat.h>

#include <array>
#include <random>
#include <system_error>

#include "core/codec.hpp"
#include "core/durable_file.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

/// How many unique names are tried before giving up (a clash needs the same
/// 64 random bits twice).
constexpr int kNameTries = 4;

// Gives 16 hex digits from four draws, using the low 16 bits of each, lowest four bits first: a
// draw ending in 0x12ab adds "ba21".
std::string random_prefix() {
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::random_device source;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned word = source();
        for (int shift = 0; shift < 16; shift += 4) out.push_back(kHex[(word >> shift) & 0xFU]);
    }
    return out;
}

/// The folder exists, is a real folder (not a link to one) and is ours alone.
Result<bool> private_folder(const fs::path& folder) {
    // EEXIST is accepted because the folder normally remains from an earlier stage; what really
    // stands there is checked next. mkdir makes one level only, so the parent must already exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot make the staging folder: " + std::error_code(errno, std::generic_category()).message());
    }
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test where stat
    // would have passed it.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail("the staging folder is not a folder");
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return fail("cannot make the staging folder private");
    }
    return true;
}

}  // namespace

// Characters are replaced first, then leading dots dropped: "../a/b.png" becomes ".._a_b.png" and
// then "_a_b.png". A name of dots alone ends up empty and takes the fallback.
std::string staged_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
    }
    const auto first = out.find_first_not_of('.');
    out.erase(0, first == std::string::npos ? out.size() : first);
    if (out.size() > kMaxStagedNameBytes) {
        // out[cut] is the first byte to be dropped. If a three-byte character fills bytes 119 to
        // 121, out[120] is a continuation byte, so cut moves to 119 and the whole character goes.
        std::size_t cut = kMaxStagedNameBytes;
        // Back off continuation bytes so that a character is never split.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0U) == 0x80U) --cut;
        out.resize(cut);
    }
    return out.empty() ? std::string("attachment") : out;
}

// Clearing is best effort: an entry that cannot be examined or removed is passed over and not
// counted.
std::size_t remove_stale_staged(const fs::path& folder, fs::file_time_type now) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (const auto& entry : it) {
        std::error_code e;
        // symlink_status does not follow links, so a link is skipped even when it points to a
        // regular file.
        if (!fs::is_regular_file(entry.symlink_status(e)) || e) continue;
        const auto written = fs::last_write_time(entry.path(), e);
        // A file exactly 24 hours old is removed; one dated in the future has a negative age and
        // stays.
        if (e || now - written < kStagedMaxAge) continue;
        if (fs::remove(entry.path(), e) && !e) ++removed;
    }
    return removed;
}

// Both size checks come before any folder work, so refused bytes neither create the folder nor
// clear old files.
Result<fs::path> stage_bytes(const fs::path& folder, std::string_view name, std::string_view bytes) {
    if (bytes.empty()) return fail(FailureKind::bad_input, "the dropped file is empty — nothing was attached");
    if (bytes.size() > kMaxStagedBytes) {
        return fail(FailureKind::bad_input, "the dropped file is larger than 4 MiB — nothing was attached");
    }
    auto ready = private_folder(folder);
    if (!ready) return ready.failure();
    remove_stale_staged(folder, fs::file_time_type::clock::now());
    const std::string safe = staged_name(name);
    for (int i = 0; i < kNameTries; ++i) {
        const fs::path target = folder / (random_prefix() + "-" + safe);
        const auto fault = write_file_durably(target, bytes, DurableWrite{.owner_only = true, .replace = false});
        if (!fault) return target;
        // Only a name clash is worth another prefix; any other fault ends the attempt at once.
        if (fault->error != EEXIST) return fail("cannot stage the dropped file: " + fault->text());
    }
    return fail("cannot stage the dropped file: no free name");
}

// Only builds the path; stage_bytes creates the folder when there is something to write.
Result<fs::path> staging_folder() {
    auto home = veskchat_home();
    if (!home) return home.failure();
    return *home / "staging";
}

CmdResult stage_attachment(const Args& args, const fs::path& folder) {
    // The limit is the base64 length of 4,194,304 bytes: (4,194,304 + 2) / 3 rounds up to
    // 1,398,102 groups, and four characters each make 5,592,408.
    const std::string data = args.text("data");
    // Longer text cannot decode to an allowed size: refused before decoding.
    if (data.size() > (kMaxStagedBytes + 2) / 3 * 4) {
        return fail(FailureKind::bad_input, "the dropped file is larger than 4 MiB — nothing was attached");
    }
    // Text at that limit can still decode to 4,194,306 bytes, so stage_bytes checks the decoded
    // size again.
    const auto bytes = base64_decode(data);
    if (!bytes) return fail(FailureKind::bad_input, "the dropped file could not be read — nothing was attached");
    auto path = stage_bytes(folder, args.text("name"), *bytes);
    if (!path) return path.failure();
    return Json{{"path", path->string()}};
}

CmdResult cmd_stage_attachment(const Args& args) {
    auto folder = staging_folder();
    if (!folder) return folder.failure();
    return stage_attachment(args, *folder);
}

}  // namespace vesk
