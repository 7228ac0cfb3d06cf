// The worker queue runs commands one at a time in arrival order, off the
// caller's thread, and the JSON crossing the bridge keeps its shape.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/bridge_message.hpp"
#include "bridge/command_queue.hpp"
#include "core/json_text.hpp"

namespace vesk {
namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_overlaps{0};

CmdResult nap_body(const Args& args) {
    // fetch_add returns the value before the addition, so zero means this body is alone. A second
    // body entering during another's sleep would get 1 back and record an overlap.
    if (g_running.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(args.integer("ms")));
    g_running.fetch_sub(1);
    return Json(args.integer("id"));
}

TEST(CommandQueue, RunsOneAtATimeInArrivalOrderOffTheCallersThread) {
    static const std::vector<CommandSpec> table = {
        {"nap", {{"id", ArgType::Integer}, {"ms", ArgType::Integer}}, nap_body}};
    const Dispatcher dispatcher(table);
    std::mutex mutex;
    std::condition_variable all_done;
    std::vector<std::int64_t> finished;
    {
        CommandQueue queue(dispatcher);
        const auto caller = std::this_thread::get_id();
        // Earlier calls sleep longer: any concurrency would reorder the replies.
        for (int id = 0; id < 8; ++id) {
            // Call 0 sleeps 40 ms and call 7 sleeps 5 ms. With two workers, call 1 at 35 ms would
            // finish ahead of call 0.
            queue.submit("nap", Json{{"id", id}, {"ms", (8 - id) * 5}}, [&, caller](CmdResult result) {
                EXPECT_NE(std::this_thread::get_id(), caller);
                std::lock_guard lock(mutex);
                finished.push_back(result.value().get<std::int64_t>());
                all_done.notify_all();
            });
        }
        // The lock is declared after the queue, so it is released before the queue's destructor
        // runs; a callback still waiting for the mutex could otherwise hold that destructor up for
        // good.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(all_done.wait_for(lock, std::chrono::seconds(30), [&] { return finished.size() == 8; }));
    }
    EXPECT_EQ(finished, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(g_overlaps.load(), 0);
}

TEST(CommandQueue, ErrorsTravelAsValues) {
    // An empty table makes each name unknown, so the failure comes from the lookup and still has
    // to arrive through the reply callback.
    const Dispatcher dispatcher(std::span<const CommandSpec>{});
    std::promise<CmdResult> done;
    CommandQueue queue(dispatcher);
    queue.submit("anything", Json::object(), [&](CmdResult result) { done.set_value(std::move(result)); });
    // Taking the future after the submit loses nothing: the promise's shared state keeps a value
    // that was set earlier.
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const CmdResult result = future.get();
    EXPECT_EQ(result.error(), "unknown command: anything");
}

TEST(BridgeMessage, RequestsAndReplies) {
    const auto request = parse_bridge_request(R"({"name":"svc_status","args":{"tallyd":"x"}})");
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->name, "svc_status");
    EXPECT_EQ(request->args["tallyd"], "x");
    EXPECT_TRUE(parse_bridge_request(R"({"name":"list_identities"})")->args.is_object());

    for (const char* bad : {"", "[]", "{\"args\":{}}", "{\"name\":3}", "{oops"}) {
        EXPECT_FALSE(parse_bridge_request(bad).ok()) << bad;
    }

    // Keys come out sorted at both levels, so b before a in the input becomes a before b, and the
    // comparison can be on exact text.
    EXPECT_EQ(bridge_reply(CmdResult(*parse_json(R"({"b":1,"a":[true,null]})"))),
              R"({"ok":true,"value":{"a":[true,null],"b":1}})");
    EXPECT_EQ(bridge_reply(CmdResult(fail("no \"such\" thing"))), R"({"error":"no \"such\" thing","kind":"failed","ok":false})");
    EXPECT_EQ(bridge_reply(CmdResult(fail(FailureKind::outcome_unknown, "sent"))),
              R"({"error":"sent","kind":"outcome_unknown","ok":false})");
    // Text that is not UTF-8 must not break the reply.
    EXPECT_EQ(bridge_reply(CmdResult(Json(std::string("a\xff" "b")))), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct LossyCase { std::string in; std::string out; };
    const std::string r = "\xEF\xBF\xBD";
    // A run of bytes that could still begin a valid character becomes one replacement; a byte that
    // cannot continue it starts over. E2 82 only lacks its third byte, so it gives one, while ED
    // may not be followed by A0, so ED, A0 and 80 give one each.
    for (const auto& row : std::vector<LossyCase>{
             {"plain", "plain"},
             {"caf\xC3\xA9", "caf\xC3\xA9"},
             {"\xFF", r},
             {"a\xC3", "a" + r},                      // truncated two-byte sequence
             {"\xE2\x82", r},                         // truncated three-byte sequence: one replacement
             {"\xED\xA0\x80", r + r + r},             // surrogate half: not a valid prefix
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
             {"\xC0\xAF", r + r},                     // overlong
         }) {
        EXPECT_EQ(utf8_lossy(row.in), row.out);
    }
}

}  // namespace
}  // namespace vesk
