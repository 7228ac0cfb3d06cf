#include "commands/groups/group_pages.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>

#include "commands/common/chat_text.hpp"
#include "core/json_text.hpp"
#include "core/regular_file.hpp"

namespace vesk {

namespace {

std::int64_t clock_now_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Json record_member(const Json& object, const char* key, Json fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it != object.end() ? *it : fallback;
}

// A transcript line without its line feed and a carriage return before it,
// as split_lines gives it.
std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The record of a line that counts as a message: not blank, and JSON.
std::optional<Json> record_of(std::string_view line) {
    line = without_cr(line);
    if (chat_text::trim_white(line).empty()) return std::nullopt;
    auto value = parse_json(line);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// `length` bytes at `offset`, or nothing when the file no longer holds them.
std::optional<std::string> bytes_at(int fd, off_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out.data() + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace

Json group_message_of(const Json& record) {
    return Json{{"from", record_member(record, "from", "?")},
                {"text", record_member(record, "text", "")},
                {"ts", record_member(record, "ts", 0)}};
}

GroupTranscriptPages::Layout& GroupTranscriptPages::layout_for(const std::string& key) {
    auto it = files_.find(key);
    if (it == files_.end()) {
        if (files_.size() >= kFileBound) {
            auto oldest = std::min_element(files_.begin(), files_.end(), [](const auto& a, const auto& b) {
                return a.second.last_use < b.second.last_use;
            });
            files_.erase(oldest);
        }
        it = files_.emplace(key, Layout{}).first;
    }
    it->second.last_use = ++uses_;
    return it->second;
}

Json GroupTranscriptPages::read_page(const std::filesystem::path& file, const ThreadPage& page) {
    Json none{{"msgs", Json::array()}, {"total", 0}, {"start", 0}};
    const std::lock_guard lock(mutex_);
    const std::string key = file.string();
    auto fd = open_regular(file);
    struct stat st {};
    if (!fd || ::fstat(fd->get(), &st) != 0) {
        files_.erase(key);
        return none;
    }
    const std::int64_t started = clock_now_ns();
    const FileStamp stamp = FileStamp::of(st);
    Layout& lay = layout_for(key);

    // The layout goes on from where it ended only for the same file, grown or
    // as it was, whose bytes just before that point are still the ones laid
    // out; a file rewritten (renamed over, cut short, changed) is laid out again.
    bool same = lay.laid_to > 0 && lay.stamp.device == stamp.device && lay.stamp.inode == stamp.inode &&
                stamp.size >= lay.laid_to;
    if (same && !(lay.trusted && lay.stamp == stamp)) {
        const auto at = lay.laid_to - static_cast<off_t>(lay.tail.size());
        const auto now = bytes_at(fd->get(), at, lay.tail.size());
        same = now && *now == lay.tail;
    }
    if (!same) {
        lay.lines.clear();
        lay.laid_to = 0;
        lay.tail.clear();
    }

    std::string rest;
    if (::lseek(fd->get(), lay.laid_to, SEEK_SET) == lay.laid_to) {
        auto text = read_all(fd->get());
        if (text) rest = std::move(*text);
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t feed = rest.find('\n', from);
        if (feed == std::string::npos) break;
        const std::string_view line(rest.data() + from, feed - from);
        if (line.size() <= std::numeric_limits<std::uint32_t>::max() && record_of(line)) {
            lay.lines.push_back(Line{lay.laid_to + static_cast<off_t>(from), static_cast<std::uint32_t>(line.size())});
        }
        from = feed + 1;
    }
    if (from > 0) {
        std::string tail = lay.tail + rest.substr(0, from);
        if (tail.size() > kTailCheck) tail.erase(0, tail.size() - kTailCheck);
        lay.tail = std::move(tail);
        lay.laid_to += static_cast<off_t>(from);
    }
    lay.stamp = stamp;
    lay.trusted = std::max(stamp.modified_ns, stamp.changed_ns) < started - settle_.count();
    // A last line the tool has not ended yet counts when it is whole JSON, but
    // is laid out again next time: it may still grow.
    std::optional<Json> pending = record_of(std::string_view(rest).substr(from));

    const auto laid = static_cast<std::int64_t>(lay.lines.size());
    const std::int64_t total = laid + (pending ? 1 : 0);
    const std::int64_t end = page.before ? std::min(*page.before, total) : total;
    const std::int64_t start = std::max<std::int64_t>(0, end - page.limit);
    Json msgs = Json::array();
    const std::int64_t laid_end = std::min(end, laid);
    if (start < laid_end) {
        const Line& first = lay.lines[static_cast<std::size_t>(start)];
        const Line& last = lay.lines[static_cast<std::size_t>(laid_end - 1)];
        const auto span = bytes_at(fd->get(), first.offset,
                                   static_cast<std::size_t>(last.offset - first.offset) + last.length);
        if (!span) {
            // Cut short since it was laid out: the next read lays it out again.
            files_.erase(key);
            return none;
        }
        for (std::int64_t i = start; i < laid_end; ++i) {
            const Line& line = lay.lines[static_cast<std::size_t>(i)];
            const auto record = record_of(std::string_view(*span).substr(
                static_cast<std::size_t>(line.offset - first.offset), line.length));
            msgs.push_back(group_message_of(record ? *record : Json()));
        }
    }
    if (pending && end > laid) msgs.push_back(group_message_of(*pending));
    return Json{{"msgs", std::move(msgs)}, {"total", total}, {"start", start}};
}

GroupTranscriptPages& process_group_pages() {
    static GroupTranscriptPages pages;
    return pages;
}

}  // namespace vesk
