// Searching every conversation of one identity: its direct-message history
// files and its group transcripts. What each file holds that a search can
// match is kept in memory, trusted by the same file stamps as the history
// cache, so a search over an unchanged folder reads no file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "commands/chat/chat_history_cache.hpp"
#include "core/result.hpp"

namespace vesk {

/// `text` with every letter the search treats alike turned to one form:
/// simple lower-case mapping of Latin, Greek, Cyrillic, Armenian and the
/// full-width Latin letters, one code point for one code point. Bytes that
/// are not UTF-8 pass unchanged.
std::string search_fold(std::string_view text);

/// The amount of a payment as the page shows it: 250 → "2.50", -125 → "-1.25".
std::string amount_text(std::int64_t cents);

class HistorySearch {
public:
    static constexpr std::size_t kMaxQueryChars = 200;
    static constexpr std::int64_t kMaxLimit = 200;
    /// A history file larger than this is not indexed (nor searched).
    static constexpr std::int64_t kMaxFileBytes = 64LL * 1024 * 1024;
    /// How long one search may read and look before it answers with what it has.
    static constexpr std::chrono::milliseconds kBudget{1500};
    /// How many identities' folders are kept; the least recently searched goes first.
    static constexpr std::size_t kFolderBound = 4;

    explicit HistorySearch(std::chrono::nanoseconds settle = HistoryCache::kSettle,
                           std::chrono::milliseconds budget = kBudget);
    ~HistorySearch();
    HistorySearch(const HistorySearch&) = delete;
    HistorySearch& operator=(const HistorySearch&) = delete;

    /// One conversation a search keeps to: a direct peer or a group id.
    struct Within {
        enum class Kind : std::uint8_t { direct, group };
        Kind kind;
        std::string key;  // the peer lower-cased, or the checked group id
    };

    /// {results, more, partial} for `query` (already checked: 1..200
    /// characters) in the history folder `dir`: at most `limit` messages,
    /// newest first, only of `within` when given. `more`: further messages
    /// matched; `partial`: the time budget ran out before every file was
    /// looked at.
    CmdResult search(const std::filesystem::path& dir, std::string_view query, std::size_t limit,
                     const std::optional<Within>& within = std::nullopt);

    struct Folder;

private:
    Folder& folder_for(const std::string& dir);

    std::chrono::nanoseconds settle_;
    std::chrono::milliseconds budget_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Folder>> folders_;
    std::uint64_t uses_ = 0;
};

/// The process's one search index (never destroyed, like the history cache).
HistorySearch& process_history_search();

/// search_history {me, query, limit, peer?, groupId?}: the same handle and
/// folder rules as read_history; the query trimmed, 1..200 characters; limit
/// 1..200; a peer or a group id (not both) keeps it to that conversation.
CmdResult cmd_search_history(const Args& args);

}  // namespace vesk
