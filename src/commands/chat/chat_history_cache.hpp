// What read_history last derived from each history file, so that a poll
// parses only the files that changed since. A file is trusted from memory
// while its stamp (device, inode, size, modification and change times to the
// nanosecond) is the one read with it; anything else is read again.
#pragma once

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/chat/chat_history_scan.hpp"
#include "core/result.hpp"

namespace vesk {

/// The identity of one file's contents as far as the file system tells it.
/// The change time is kept beside the modification time because no program
/// can set it back: a rewrite that restores the old modification time is
/// still seen.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    static FileStamp of(const struct stat& st);
    bool operator==(const FileStamp&) const = default;
};

/// Whether a name in a history folder names a conversation file: its
/// extension is exactly ".json" (not ".jsonl", not ".JSON", not ".json" alone).
bool has_json_extension(std::string_view name);

/// One regular file of a history folder as listed, with what lstat said of it.
struct ListedFile {
    std::string name;
    FileStamp stamp;
};

/// The regular files of the open folder `dir_fd` whose names `keep` accepts,
/// in listing order; symbolic links and entries that cannot be examined are left out.
std::vector<ListedFile> list_folder_files(int dir_fd, bool (*keep)(std::string_view name));

/// A file's bytes with the stamp of the very file they were read from, and
/// whether that stamp can vouch for them (the last change is older than the
/// settling time).
struct LoadedFile {
    FileStamp stamp;
    bool settled = false;
    std::string text;
};

/// The regular file `name` of the open folder, opened without following a
/// link or blocking, stamped and read through one descriptor; nothing when it
/// cannot be.
std::optional<LoadedFile> load_folder_file(int dir_fd, const std::string& name, std::chrono::nanoseconds settle);

/// A part of one thread: the `limit` messages before index `before`, or the
/// last `limit` when `before` is nothing.
struct ThreadPage {
    std::int64_t limit = 0;
    std::optional<std::int64_t> before;

    /// The most messages one page may ask for.
    static constexpr std::int64_t kMaxLimit = 1000;
};

class HistoryCache {
public:
    /// How long after its last change a file's stamp is trusted. Timestamps
    /// advance in ticks (a few milliseconds, a whole second on some file
    /// systems), so a file read within a tick of its last change may change
    /// again without its stamp moving; such a file is read again next time.
    static constexpr std::chrono::nanoseconds kSettle = std::chrono::seconds(2);

    explicit HistoryCache(std::chrono::nanoseconds settle = kSettle) : settle_(settle) {}

    /// {convos, thread} of the history folder `dir`, exactly as a full scan
    /// of it gives them: every summary newest first when `peer` is nothing,
    /// else the last file in listing order whose peer matches, whole.
    CmdResult read(const std::filesystem::path& dir, const std::optional<std::string>& peer);

    /// {convos: [], thread, total, start}: the same thread with only the
    /// messages of `page` (from index `start` of `total`) in its msgs. The
    /// file's message layout is remembered under its stamp, so a page of an
    /// unchanged file reads only the bytes of those messages.
    CmdResult read_page(const std::filesystem::path& dir, const std::string& peer, const ThreadPage& page);

    /// How many history folders a cache remembers; the least recently read
    /// one is forgotten first.
    static constexpr std::size_t kFolderBound = 8;

private:
    struct Entry {
        FileStamp stamp;
        bool trusted = false;  // false: read again next time even with the same stamp
        bool usable = false;   // false: not valid JSON, skipped like a full scan skips it
        std::uint64_t seen = 0;  // the last listing that had the file
        std::string peer_key;  // the peer member lower-cased, "" when not a string
        std::int64_t sort_key = 0;
        Json summary;
        std::shared_ptr<const ThreadLayout> layout;  // kept for the last thread paged in a folder
        std::array<unsigned char, 32> laid_out_from{};  // digest of the bytes the layout was taken from
    };
    struct Folder {
        std::unordered_map<std::string, Entry> files;
        std::uint64_t last_use = 0;
        std::uint64_t listings = 0;
    };

    Folder& folder_for(const std::string& dir);
    CmdResult read_locked(const std::filesystem::path& dir, const std::optional<std::string>& peer,
                          const std::optional<ThreadPage>& page);

    std::chrono::nanoseconds settle_;
    std::mutex mutex_;
    std::map<std::string, Folder> folders_;
    std::uint64_t uses_ = 0;
};

/// A short text that changes whenever anything read_history with this
/// folder could answer changes: the history files' names, their listing order
/// and their stamps. "absent" when the folder is not there; nothing when it
/// cannot be listed or a file changed within `settle` (its stamp alone does
/// not yet tell its contents), so a caller reads instead of trusting it.
std::optional<std::string> history_folder_stamp(const std::filesystem::path& dir,
                                                std::chrono::nanoseconds settle = HistoryCache::kSettle);

/// The host's one cache, kept in memory for the life of the process: host
/// commands are plain functions without a context of their own, and every
/// read_history call of the process reads the same folders.
HistoryCache& process_history_cache();

}  // namespace vesk
