// Pages of a group transcript (one JSON record a line) without parsing the
// whole file on every read: where each message line lies is remembered per
// file, and a file that only grew is laid out from where the last read ended.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands/chat/chat_history_cache.hpp"
#include "core/result.hpp"

namespace vesk {

/// One transcript record as the page draws it: {from, text, ts}, "?", "" and
/// 0 where the record has none.
Json group_message_of(const Json& record);

class GroupTranscriptPages {
public:
    /// How many transcripts are remembered; the least recently read is forgotten first.
    static constexpr std::size_t kFileBound = 8;
    /// How many bytes before the end of what was laid out must be unchanged
    /// for a grown file to count as the same file with lines appended.
    static constexpr std::size_t kTailCheck = 512;

    explicit GroupTranscriptPages(std::chrono::nanoseconds settle = HistoryCache::kSettle) : settle_(settle) {}

    /// {msgs, total, start}: the `page.limit` messages before index
    /// `page.before` (clamped to the transcript's length), or the last ones,
    /// counted exactly as read_group_transcript counts them. A transcript that
    /// cannot be read has no messages.
    Json read_page(const std::filesystem::path& file, const ThreadPage& page);

private:
    struct Line {
        off_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Layout {
        FileStamp stamp;
        bool trusted = false;   // the stamp had settled when it was read
        off_t laid_to = 0;      // just after the last line feed laid out
        std::string tail;       // the kTailCheck bytes before laid_to
        std::vector<Line> lines;  // the message lines before laid_to
        std::uint64_t last_use = 0;
    };

    Layout& layout_for(const std::string& key);

    std::chrono::nanoseconds settle_;
    std::mutex mutex_;
    std::map<std::string, Layout> files_;
    std::uint64_t uses_ = 0;
};

/// The host's one store of transcript layouts, for the life of the process.
GroupTranscriptPages& process_group_pages();

}  // namespace vesk
