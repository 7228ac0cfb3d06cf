// Checks that a command body hands a chat tool run's failure back as the
// runner gave it: the same text and kind, after exactly the one run it was
// meant to ask for. Used by the families whose runs move no value, where a
// run cut short must not turn into anything else.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/failure_kind_print.hpp"
#include "../support/scripted_seams.hpp"
#include "bridge/args.hpp"
#include "tools/process_runner.hpp"

namespace vesk::testing {

/// The faults a chat tool run can end in: stopped at its limit (with the
/// runner's own text for `run`), its outcome lost, never started.
inline std::vector<CmdResult> chat_run_faults(const ChatRun& run) {
    return {
        fail(FailureKind::timeout, veskchat_timeout_text(run.args, run.limit)),
        fail(FailureKind::tool_failed, "output: standard output passed 16 MiB; the tool was stopped"),
        fail("no python candidate could spawn"),
    };
}

/// `body` with `args`, once per fault of chat_run_faults(expected), each on a
/// fresh scripted runner.
inline void expect_chat_faults_kept(CmdResult (*body)(const Args&, const ToolRunner&), const Json& args,
                                    const ChatRun& expected) {
    for (const CmdResult& fault : chat_run_faults(expected)) {
        SCOPED_TRACE(fault.error());
        const ScriptedToolRunner tools{fault};
        const CmdResult got = body(Args(args), tools);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), fault.error());
        EXPECT_EQ(got.error_kind(), fault.error_kind());
        ASSERT_EQ(tools.chat_runs.size(), 1U);
        EXPECT_EQ(tools.chat_runs[0].args, expected.args);
        EXPECT_EQ(tools.chat_runs[0].tail, expected.tail);
        EXPECT_EQ(tools.chat_runs[0].limit, expected.limit);
    }
}

}  // namespace vesk::testing
