#include "commands/chat/chat_history_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/chat/chat_history.hpp"
#include "commands/chat/chat_history_scan.hpp"
#include "core/ascii_text.hpp"
#include "core/json_text.hpp"
#include "core/regular_file.hpp"
#include "core/unique_fd.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::int64_t now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace

// The extension is exactly ".json": "x.json" and "..json" have it; ".json"
// alone is a hidden name without one, and ".jsonl" or ".JSON" are others.
bool has_json_extension(std::string_view name) {
    constexpr std::string_view kExtension = ".json";
    return name.size() > kExtension.size() && name.ends_with(kExtension);
}

// Entries that cannot be examined are skipped; a symbolic link is no history file.
std::vector<ListedFile> list_folder_files(int dir_fd, bool (*keep)(std::string_view name)) {
    std::vector<ListedFile> out;
    const int own_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0) return out;
    DIR* dir = ::fdopendir(own_fd);
    if (dir == nullptr) {
        ::close(own_fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!keep(name)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(ListedFile{name, FileStamp::of(st)});
    }
    ::closedir(dir);
    return out;
}

namespace {

// The regular files of the folder whose extension is exactly ".json", in listing order.
std::vector<ListedFile> list_history_files(int dir_fd) { return list_folder_files(dir_fd, has_json_extension); }

// Whether a stamp taken at `started` can vouch for the contents: the file's
// last change is older than one settling time, so a later change would show
// as a later timestamp.
bool settled_at(const FileStamp& stamp, std::int64_t started, std::chrono::nanoseconds settle) {
    return std::max(stamp.modified_ns, stamp.changed_ns) < started - settle.count();
}

}  // namespace

// Opens without following a link and without blocking on anything that is not
// a plain file, checks and stamps through the same descriptor, reads it whole.
std::optional<LoadedFile> load_folder_file(int dir_fd, const std::string& name, std::chrono::nanoseconds settle) {
    const std::int64_t started = now_ns();
    const UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    LoadedFile loaded;
    loaded.stamp = FileStamp::of(st);
    // Any change after `started` gets a timestamp later than the stamp's only
    // when the stamp is older than one timestamp tick; otherwise it is read again.
    loaded.settled = settled_at(loaded.stamp, started, settle);
    auto text = read_all(fd.get());
    if (!text) return std::nullopt;
    loaded.text = std::move(*text);
    return loaded;
}

namespace {

// The sort key: only a JSON integer within the signed 64-bit range counts.
std::int64_t last_ts_key(const Json& summary) {
    const Json& ts = summary["last_ts"];
    if (ts.is_number_unsigned()) {
        const auto u = ts.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
    }
    return ts.is_number_integer() ? ts.get<std::int64_t>() : 0;
}

}  // namespace

FileStamp FileStamp::of(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

namespace {

template <class Entry>
Entry make_entry(const LoadedFile& loaded, const std::optional<HistoryHead>& head) {
    Entry entry;
    entry.stamp = loaded.stamp;
    entry.trusted = loaded.settled;
    entry.usable = head.has_value();
    if (head) {
        entry.peer_key = head->peer.is_string() ? lower_ascii(head->peer.get<std::string>()) : std::string();
        entry.summary = conversation_summary(*head);
        entry.sort_key = last_ts_key(entry.summary);
    }
    return entry;
}

}  // namespace

namespace {

std::array<unsigned char, 32> digest_of(std::string_view text) {
    static const bool ready = ::sodium_init() >= 0;  // picks the fast implementation; the hash works either way
    (void)ready;
    std::array<unsigned char, 32> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    return out;
}

// A file read again with the very bytes its kept layout was taken from (a
// stamp too young to vouch for them, then the same file once it settled, as a
// poll right after a receive leaves it): the layout and summary still hold,
// and hashing the bytes costs far less than scanning them twice.
template <class Entry>
bool same_bytes_as_layout(Entry& entry, const LoadedFile& loaded) {
    if (!entry.layout || !entry.usable || digest_of(loaded.text) != entry.laid_out_from) return false;
    entry.stamp = loaded.stamp;
    entry.trusted = loaded.settled;
    return true;
}

}  // namespace

HistoryCache::Folder& HistoryCache::folder_for(const std::string& dir) {
    Folder& folder = folders_[dir];
    folder.last_use = ++uses_;
    if (folders_.size() > kFolderBound) {
        const auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        folders_.erase(oldest);
    }
    return folder;
}

namespace {

// [begin, end) of the messages a page asks for out of `total`; a count or an
// index out of range is brought within it.
std::pair<std::size_t, std::size_t> page_bounds(std::size_t total, const ThreadPage& page) {
    std::size_t end = total;
    if (page.before) end = *page.before <= 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(*page.before, total));
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(page.limit, 0, ThreadPage::kMaxLimit));
    return {end - std::min(limit, end), end};
}

Json page_answer(Json head, std::size_t total, std::size_t start, Json msgs) {
    head["msgs"] = std::move(msgs);
    return Json{{"convos", Json::array()}, {"thread", std::move(head)}, {"total", total}, {"start", start}};
}

// A page cut from a document parsed whole.
Json page_of_document(Json document, const ThreadPage& page) {
    Json msgs = Json::array();
    if (const auto it = document.find("msgs"); it != document.end()) {
        if (it->is_array()) msgs = std::move(*it);
        document.erase(it);
    }
    const auto [begin, end] = page_bounds(msgs.size(), page);
    Json part = Json::array();
    for (std::size_t i = begin; i < end; ++i) part.push_back(std::move(msgs[i]));
    return page_answer(std::move(document), msgs.size(), begin, std::move(part));
}

// The messages [begin, end) of a layout parsed out of the bytes `chunk`,
// which run from the first one's start to the last one's end.
std::optional<Json> parse_messages(std::string_view chunk, std::size_t count) {
    std::string list;
    list.reserve(chunk.size() + 2);
    list.append("[").append(chunk).append("]");
    auto parsed = parse_json(list);
    if (!parsed || !parsed->is_array() || parsed->size() != count) return std::nullopt;
    return parsed;
}

// A page cut from the text its layout was taken from.
std::optional<Json> page_of_text(std::string_view text, const ThreadLayout& layout, const ThreadPage& page) {
    const auto [begin, end] = page_bounds(layout.starts.size(), page);
    Json msgs = Json::array();
    if (begin < end) {
        const std::size_t from = layout.starts[begin];
        auto parsed = parse_messages(text.substr(from, layout.ends[end - 1] - from), end - begin);
        if (!parsed) return std::nullopt;
        msgs = std::move(*parsed);
    }
    return page_answer(layout.head, layout.starts.size(), begin, std::move(msgs));
}

// A page read straight from the file through a descriptor whose stamp is
// still the one the layout was taken with: only that page's bytes are read.
std::optional<Json> page_of_file(int dir_fd, const std::string& name, const FileStamp& stamp,
                                 const ThreadLayout& layout, const ThreadPage& page) {
    const UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !(FileStamp::of(st) == stamp)) return std::nullopt;
    const auto [begin, end] = page_bounds(layout.starts.size(), page);
    if (begin == end) return page_answer(layout.head, layout.starts.size(), begin, Json::array());
    const std::size_t from = layout.starts[begin];
    std::string chunk(layout.ends[end - 1] - from, '\0');
    for (std::size_t got = 0; got < chunk.size();) {
        const ssize_t n = ::pread(fd.get(), chunk.data() + got, chunk.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // cut short since it was stamped
        got += static_cast<std::size_t>(n);
    }
    auto msgs = parse_messages(chunk, end - begin);
    if (!msgs) return std::nullopt;
    return page_answer(layout.head, layout.starts.size(), begin, std::move(*msgs));
}

}  // namespace

CmdResult HistoryCache::read(const fs::path& dir, const std::optional<std::string>& peer) {
    const std::lock_guard lock(mutex_);
    return read_locked(dir, peer, std::nullopt);
}

CmdResult HistoryCache::read_page(const fs::path& dir, const std::string& peer, const ThreadPage& page) {
    const std::lock_guard lock(mutex_);
    return read_locked(dir, peer, page);
}

CmdResult HistoryCache::read_locked(const fs::path& dir, const std::optional<std::string>& peer,
                                    const std::optional<ThreadPage>& page) {
    const Json nothing = page ? Json{{"convos", Json::array()}, {"thread", nullptr}, {"total", 0}, {"start", 0}}
                              : Json{{"convos", Json::array()}, {"thread", nullptr}};
    const std::string key = dir.string();
    struct stat dir_stat {};
    if (::stat(dir.c_str(), &dir_stat) != 0 || !S_ISDIR(dir_stat.st_mode)) {
        folders_.erase(key);
        return nothing;
    }
    const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.valid()) return fail("read_dir: " + system_text(errno));

    Folder& folder = folder_for(key);
    const std::optional<std::string> wanted = peer ? std::optional(lower_ascii(*peer)) : std::nullopt;
    // Files this listing does not show (removed, renamed, no longer readable)
    // are swept afterwards, so they leave no trace.
    const std::uint64_t listing = ++folder.listings;
    std::vector<const std::string*> listed;            // usable files in listing order
    std::optional<std::pair<std::string, Json>> held;  // a matching file parsed whole on the way

    // A page's file is laid out instead of parsed whole: the layout is kept
    // for the next page, only on this file of the folder.
    const auto lay_out = [&folder, &page](Entry& entry, const std::string& name, const LoadedFile& loaded) -> std::optional<Json> {
        entry = make_entry<Entry>(loaded, scan_history_head(loaded.text));
        if (!entry.usable) return std::nullopt;
        auto layout = scan_thread_layout(loaded.text);
        if (!layout) {
            auto document = parse_json(loaded.text);
            return document ? std::optional(page_of_document(std::move(*document), *page)) : std::nullopt;
        }
        for (auto& [other, file] : folder.files) {
            if (other != name) file.layout.reset();
        }
        entry.layout = std::make_shared<const ThreadLayout>(std::move(*layout));
        entry.laid_out_from = digest_of(loaded.text);
        return page_of_text(loaded.text, *entry.layout, *page);
    };

    for (ListedFile& file : list_history_files(dir_fd.get())) {
        auto [at, added] = folder.files.try_emplace(std::move(file.name));
        Entry& entry = at->second;
        const std::string& name = at->first;
        if (!added && entry.trusted && entry.stamp == file.stamp) {
            entry.seen = listing;
            if (entry.usable) listed.push_back(&name);
            continue;
        }
        const auto loaded = load_folder_file(dir_fd.get(), name, settle_);
        if (!loaded) continue;
        if (!added && same_bytes_as_layout(entry, *loaded)) {
            if (page && wanted && entry.peer_key == *wanted) {
                if (auto answer = page_of_text(loaded->text, *entry.layout, *page)) held.emplace(name, std::move(*answer));
            }
        } else if (wanted && !added && entry.peer_key == *wanted) {
            // Most likely the open conversation grew: it is needed anyway, so
            // read it once here and take the head from it.
            if (page) {
                auto answer = lay_out(entry, name, *loaded);
                if (answer && entry.peer_key == *wanted) held.emplace(name, std::move(*answer));
            } else {
                auto document = parse_json(loaded->text);
                entry = make_entry<Entry>(*loaded, document ? std::optional(history_head_of(*document)) : std::nullopt);
                if (entry.usable && entry.peer_key == *wanted) held.emplace(name, std::move(*document));
            }
        } else {
            entry = make_entry<Entry>(*loaded, scan_history_head(loaded->text));
        }
        entry.seen = listing;
        if (entry.usable) listed.push_back(&name);
    }
    std::erase_if(folder.files, [listing](const auto& file) { return file.second.seen != listing; });

    if (!wanted) {
        std::vector<const Entry*> summaries;
        summaries.reserve(listed.size());
        for (const std::string* name : listed) summaries.push_back(&folder.files.at(*name));
        std::stable_sort(summaries.begin(), summaries.end(),
                         [](const Entry* a, const Entry* b) { return a->sort_key < b->sort_key; });
        Json convos = Json::array();
        for (auto it = summaries.rbegin(); it != summaries.rend(); ++it) convos.push_back((*it)->summary);
        return Json{{"convos", std::move(convos)}, {"thread", nullptr}};
    }

    // The last match in listing order is the thread; only that file is read.
    // One that changed since it was listed is judged again.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        const std::string& name = **it;
        Entry& entry = folder.files.at(name);
        if (entry.peer_key != *wanted) continue;
        if (held && held->first == name) {
            if (page) return std::move(held->second);
            return Json{{"convos", Json::array()}, {"thread", std::move(held->second)}};
        }
        if (page && entry.layout && entry.trusted) {
            if (auto answer = page_of_file(dir_fd.get(), name, entry.stamp, *entry.layout, *page)) return std::move(*answer);
        }
        const auto loaded = load_folder_file(dir_fd.get(), name, settle_);
        if (!loaded) {
            entry.trusted = false;
            continue;
        }
        if (page) {
            if (same_bytes_as_layout(entry, *loaded)) {
                if (auto answer = page_of_text(loaded->text, *entry.layout, *page)) return std::move(*answer);
            }
            auto answer = lay_out(entry, name, *loaded);
            if (answer && entry.peer_key == *wanted) return std::move(*answer);
            continue;
        }
        auto document = parse_json(loaded->text);
        entry = make_entry<Entry>(*loaded, document ? std::optional(history_head_of(*document)) : std::nullopt);
        if (entry.usable && entry.peer_key == *wanted) {
            return Json{{"convos", Json::array()}, {"thread", std::move(*document)}};
        }
    }
    return nothing;
}

namespace {

// FNV-1a, 64 bits: a fingerprint of the listing, not a defence against anyone
// (whoever can write the folder can change what it says anyway).
class Fingerprint {
public:
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) {
            hash_ ^= c;
            hash_ *= 0x100000001b3ULL;
        }
    }
    void add(std::int64_t value) { add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value)); }
    std::string hex() const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out(16, '0');
        for (int i = 0; i < 16; ++i) out[15 - i] = kDigits[(hash_ >> (4 * i)) & 0xF];
        return out;
    }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::optional<std::string> history_folder_stamp(const fs::path& dir, std::chrono::nanoseconds settle) {
    struct stat dir_stat {};
    if (::stat(dir.c_str(), &dir_stat) != 0 || !S_ISDIR(dir_stat.st_mode)) return "absent";
    const std::int64_t started = now_ns();
    const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.valid()) return std::nullopt;
    Fingerprint print;
    std::int64_t files = 0;
    for (const ListedFile& file : list_history_files(dir_fd.get())) {
        const FileStamp& st = file.stamp;
        if (!settled_at(st, started, settle)) return std::nullopt;
        print.add(file.name);
        print.add(std::string_view("\0", 1));
        for (const std::int64_t part : {static_cast<std::int64_t>(st.device), static_cast<std::int64_t>(st.inode),
                                        static_cast<std::int64_t>(st.size), st.modified_ns, st.changed_ns}) {
            print.add(part);
        }
        ++files;
    }
    return std::to_string(files) + "-" + print.hex();
}

HistoryCache& process_history_cache() {
    // Never destroyed: a command may still be running when the process ends.
    static auto* const cache = new HistoryCache();
    return *cache;
}

}  // namespace vesk
