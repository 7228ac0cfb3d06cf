// Hostile peers: services, tools and files that try to crash, stall or bloat
// the host. Every case runs in a forked child (fixtures/hostile/isolated_run):
// the command must answer with its error (or its defined outcome) before its
// time limit, the child's peak memory must stay under a bound, nothing the
// case started may be left running, and the next command must be answered.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/hostile/isolated_run.hpp"
#include "../fixtures/net/fake_service.hpp"
#include "../fixtures/tools/tool_sandbox.hpp"
#include "bridge/bridge_message.hpp"
#include "bridge/dispatcher.hpp"
#include "core/json_text.hpp"
#include "tools/process_runner.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::ScopedEnv;
using testing::ToolSandbox;
using testing::write_file;

// The host may hold one capped tool stream (64 MiB) or service body (16 MiB)
// and what it builds from it; anything near the old unbounded figures (GiBs)
// fails.
constexpr long kPeakBoundKiB = 320L * 1024L;

// Slack over a command's own limit before the run counts as hung: one poll
// interval, process start-up, a loaded machine.
constexpr seconds kSlack{10};

fs::path hostile_fixture(const std::string& name) { return fs::path(VESK_FIXTURES_DIR) / "hostile" / name; }

std::string deep_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

CmdResult dispatch(const char* name, const Json& args) { return host_dispatcher().dispatch(name, args); }

// True once no live process has this pid (a zombie waiting for init counts as gone).
bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, comm, state;
        if (stat >> pid_text >> comm >> state && state == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<pid_t> recorded_pids(const fs::path& file) {
    std::vector<pid_t> pids;
    for (const auto& line : testing::read_lines(file)) pids.push_back(static_cast<pid_t>(std::stol(line)));
    return pids;
}

// One hostile situation: what it needs alive, the call made in the child, and
// what must hold afterwards besides the checks every case shares.
struct Scene {
    std::vector<std::shared_ptr<void>> keep;
    std::function<void()> prepare;         // in the child, before the call
    std::function<CmdResult()> call;       // in the child
    bool expect_ok = false;                // the defined outcome is a value, not an error
    std::string expect;                    // a piece of the error text (or of the value)
    std::function<void()> after;           // in the test, once the child has answered
};

struct HostileCase {
    const char* name;
    seconds limit;  // the command's own time limit
    Scene (*make)();
};

// ---- fake services -------------------------------------------------------

struct Sent {
    std::atomic<long long> bytes{0};
    std::atomic<bool> hung_up{false};
};

std::shared_ptr<fake::FakeService> service(const std::function<void(httplib::Server&)>& routes) {
    return std::make_shared<fake::FakeService>(routes);
}

// Waits (briefly) for the fake server to see the client hang up.
void expect_hung_up(const Sent& sent, long long whole) {
    for (int i = 0; i < 300 && !sent.hung_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(sent.hung_up) << "the host never closed the connection";
    EXPECT_LT(sent.bytes.load(), whole) << "the body was read whole";
}

Scene service_deep_nesting() {
    auto svc = service([](httplib::Server& s) {
        s.Get("/report", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(deep_arrays(200'000), "application/json");
        });
    });
    Scene scene;
    scene.call = [base = svc->base()] { return dispatch("tallyd_report", {{"tallyd", base}}); };
    scene.expect = "Failed to read JSON: nesting deeper than 256 levels";
    scene.keep.push_back(svc);
    return scene;
}

Scene service_gib_body() {
    constexpr long long kGiB = 1LL << 30;
    auto sent = std::make_shared<Sent>();
    auto svc = service([sent](httplib::Server& s) {
        s.Get("/report", [sent](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(static_cast<std::size_t>(kGiB), "application/json",
                                     [sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         // One string that never closes: {"pad":"xxxx…
                                         static const std::string first = "{\"pad\":\"" + std::string((1 << 20) - 8, 'x');
                                         static const std::string more(1 << 20, 'x');
                                         const std::string& chunk = offset == 0 ? first : more;
                                         const std::size_t n = std::min(length, chunk.size());
                                         if (!sink.write(chunk.data(), n)) {
                                             sent->hung_up = true;
                                             return false;
                                         }
                                         sent->bytes += static_cast<long long>(n);
                                         return true;
                                     });
        });
    });
    Scene scene;
    scene.call = [base = svc->base()] { return dispatch("tallyd_report", {{"tallyd", base}}); };
    scene.expect = "reply larger than 16 MiB";
    scene.after = [sent] { expect_hung_up(*sent, kGiB); };
    scene.keep = {svc, sent};
    return scene;
}

Scene service_endless_body() {
    auto sent = std::make_shared<Sent>();
    auto svc = service([sent](httplib::Server& s) {
        s.Get("/report", [sent](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [sent](std::size_t offset, httplib::DataSink& sink) {
                static const std::string first = "[0" + std::string();
                std::string chunk;
                for (int i = 0; i < 32768; ++i) chunk += ",0";
                if (offset == 0 && !sink.write(first.data(), first.size())) return false;
                for (;;) {
                    if (!sink.write(chunk.data(), chunk.size())) {
                        sent->hung_up = true;
                        return false;
                    }
                    sent->bytes += static_cast<long long>(chunk.size());
                }
            });
        });
    });
    Scene scene;
    scene.call = [base = svc->base()] { return dispatch("tallyd_report", {{"tallyd", base}}); };
    scene.expect = "Failed to read JSON: more than 2000000 values";
    scene.after = [sent] { expect_hung_up(*sent, 1LL << 62); };
    scene.keep = {svc, sent};
    return scene;
}

// A ledger whose /revoke redirects to another port on the same host: the
// signed body and its signature must not reach that port.
Scene signed_redirect_elsewhere() {
    auto home = std::make_shared<ToolSandbox>();
    write_file(home->home() / "veskchat.py", "");
    write_file(home->home() / "data" / "identities" / "alice.json",
               R"({"handle":"alice","tallyd":{"agent_id":"ag_alice","api_secret":"s3cret-alice"}})");
    auto elsewhere = service([](httplib::Server& s) {
        s.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    });
    auto ledger = service([target = elsewhere->base()](httplib::Server& s) {
        s.Post("/revoke", [target](const httplib::Request&, httplib::Response& res) {
            res.status = 307;
            res.set_header("Location", target + "/revoke");
        });
    });
    Scene scene;
    scene.call = [base = ledger->base()] {
        return dispatch("tallyd_revoke", {{"tallyd", base}, {"agentId", "ag_alice"}, {"revoked", true}});
    };
    scene.expect = "a signed request is not sent on to another host";
    scene.after = [elsewhere] { EXPECT_TRUE(elsewhere->seen().empty()) << "the signed body reached the other port"; };
    scene.keep = {home, elsewhere, ledger};
    return scene;
}

// ---- the page -------------------------------------------------------------

Scene page_deep_nesting() {
    Scene scene;
    scene.call = []() -> CmdResult {
        const std::string text = R"({"name":"tallyd_report","args":{"tallyd":)" + deep_arrays(200'000) + "}}";
        auto request = parse_bridge_request(text);
        if (!request) return fail(request.error());
        return dispatch(request->name.c_str(), request->args);
    };
    scene.expect = "";  // the bridge's own wording; any error will do, a crash will not
    return scene;
}

// ---- fake tools -------------------------------------------------------------

std::shared_ptr<ToolSandbox> tool_home(const std::string& chat_tool) {
    auto box = std::make_shared<ToolSandbox>();
    fs::copy_file(hostile_fixture(chat_tool), box->home() / "veskchat.py");
    return box;
}

const Json kChatArgs = {{"me", "alice"}, {"to", "bob"}, {"text", "hi"}, {"relay", "http://127.0.0.1:1"},
                        {"tallyd", "http://127.0.0.1:1"}};

Scene tool_prints_forever() {
    auto box = tool_home("print_forever.py");
    Scene scene;
    scene.call = [] { return dispatch("chat_send", kChatArgs); };
    scene.expect = "output: standard output passed 64 MiB";
    scene.keep = {box};
    return scene;
}

// Tools whose processes record their pids; every one must be gone afterwards.
Scene tool_leaves_processes(const char* script, std::string expect) {
    auto box = tool_home(script);
    const fs::path pids = box->root() / "pids";
    auto env = std::make_shared<ScopedEnv>("HOSTILE_PIDS", pids.string());
    Scene scene;
    // The runner itself, with a short limit: the commands' own limits are 30 s and more.
    scene.call = [] { return run_veskchat({"send", "bob", "hi"}, chat_tail("alice", "r", "t"), seconds(1)); };
    scene.expect = std::move(expect);
    scene.after = [pids] {
        const auto recorded = recorded_pids(pids);
        EXPECT_FALSE(recorded.empty()) << "the fake tool recorded no pid";
        for (const pid_t pid : recorded) EXPECT_TRUE(gone(pid)) << "pid " << pid << " still running";
    };
    scene.keep = {box, env};
    return scene;
}

// The tool itself has answered and exited: the run is finished with its output,
// and the grandchild still holding the pipes is ended with the tool's group.
Scene tool_grandchild_holds_pipes() {
    Scene scene = tool_leaves_processes("grandchild_holds_pipes.py", R"("stdout":"started a helper\n")");
    scene.expect_ok = true;
    return scene;
}

Scene tool_sleeps_with_child() {
    return tool_leaves_processes("sleeps_with_child.py", "veskchat \"send\" timed out after 1s");
}

// The host's own standard input is a pipe nobody writes to: a tool that
// inherited it would wait on it forever.
Scene tool_reads_stdin() {
    auto box = tool_home("reads_stdin.py");
    Scene scene;
    scene.prepare = [] {
        int fds[2];
        if (::pipe(fds) == 0) ::dup2(fds[0], STDIN_FILENO);  // the write end stays open, unwritten
    };
    scene.call = [] { return dispatch("chat_send", kChatArgs); };
    scene.expect_ok = true;
    scene.expect = R"(\"stdin_bytes\": 0)";
    scene.keep = {box};
    return scene;
}

Scene tool_deep_last_line() {
    auto box = tool_home("reads_stdin.py");
    fs::copy_file(hostile_fixture("deep_last_line.py"), box->home() / "vault.py");
    Scene scene;
    scene.call = [] { return dispatch("vault_status", Json::object()); };
    scene.expect_ok = true;  // a last line that does not parse is the verdict's error member
    scene.expect = "vault.py status returned no JSON verdict";
    scene.keep = {box};
    return scene;
}

// ---- files ------------------------------------------------------------------

std::shared_ptr<ToolSandbox> data_home() {
    auto box = std::make_shared<ToolSandbox>();
    write_file(box->home() / "veskchat.py", "");
    return box;
}

void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

Scene fifo_history() {
    auto box = data_home();
    make_fifo(box->home() / "data" / "history" / "alice" / "bob.json");
    write_file(box->home() / "data" / "history" / "alice" / "carol.json",
               R"({"peer":"carol","convo_id":"c-carol","msgs":[{"ts":5,"text":"hey","dir":"in","type":"msg"}]})");
    Scene scene;
    scene.call = [] { return dispatch("read_history", {{"me", "alice"}, {"peer", nullptr}}); };
    scene.expect_ok = true;
    scene.expect = R"("peer":"carol")";
    scene.keep = {box};
    return scene;
}

Scene fifo_pin() {
    auto box = data_home();
    make_fifo(box->home() / "data" / "pinned" / "alice" / "bob.json");
    Scene scene;
    scene.call = [] { return dispatch("list_contacts", {{"me", "alice"}}); };
    scene.expect_ok = true;
    scene.keep = {box};
    return scene;
}

Scene fifo_identity() {
    auto box = data_home();
    make_fifo(box->home() / "data" / "identities" / "alice.json");
    Scene scene;
    scene.call = [] { return dispatch("my_id_code", {{"me", "alice"}}); };
    scene.expect = "no local identity \"alice\"";
    scene.keep = {box};
    return scene;
}

Scene fifo_passkey_store() {
    auto box = data_home();
    make_fifo(box->root() / "wa" / "webauthn.json");
    auto env = std::make_shared<ScopedEnv>("VESKCHAT_DIR", (box->root() / "wa").string());
    Scene scene;
    scene.call = [] { return dispatch("webauthn_state", Json::object()); };
    scene.expect_ok = true;
    scene.expect = R"("damaged":true)";  // a FIFO is no store, and it is not waited on
    scene.keep = {box, env};
    return scene;
}

// ---- tool discovery ----------------------------------------------------------

// A veskchat home beside the working directory that anyone may write to
// (what another user could leave in /tmp) is passed over as if absent.
Scene world_writable_home_in_cwd() {
    auto box = std::make_shared<ToolSandbox>();
    const fs::path planted = box->root() / "veskchat";
    write_file(planted / "veskchat.py", "print('planted')\n");
    fs::permissions(planted, fs::perms::all);
    Scene scene;
    scene.prepare = [root = box->root()] {
        ::unsetenv("VESKCHAT_HOME");
        ::setenv("HOME", (root / "nohome").c_str(), 1);
        fs::current_path(root);
    };
    scene.call = [] { return dispatch("veskchat_home_info", Json::object()); };
    scene.expect = "veskchat home not found";
    scene.keep = {box};
    return scene;
}

const HostileCase kCases[] = {
    {"service_deep_nesting", seconds(5), service_deep_nesting},
    {"service_gib_body", seconds(5), service_gib_body},
    {"service_endless_body", seconds(5), service_endless_body},
    {"signed_redirect_to_another_port", seconds(10), signed_redirect_elsewhere},
    {"page_deep_nesting", seconds(5), page_deep_nesting},
    {"tool_prints_forever", seconds(30), tool_prints_forever},
    {"tool_grandchild_holds_pipes", seconds(1), tool_grandchild_holds_pipes},
    {"tool_sleeps_with_child", seconds(1), tool_sleeps_with_child},
    {"tool_reads_stdin", seconds(30), tool_reads_stdin},
    {"tool_deep_last_line", seconds(120), tool_deep_last_line},
    {"fifo_history", seconds(1), fifo_history},
    {"fifo_pin", seconds(1), fifo_pin},
    {"fifo_identity", seconds(1), fifo_identity},
    {"fifo_passkey_store", seconds(1), fifo_passkey_store},
    {"world_writable_home_in_cwd", seconds(1), world_writable_home_in_cwd},
};

class HostilePeers : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeers, AnswersWithinItsLimitBoundedAndKeepsAnswering) {
    const HostileCase& c = GetParam();
    Scene scene = c.make();
    if (::testing::Test::HasFatalFailure()) return;
    const hostile::Isolated run = hostile::run_isolated(scene.call, c.limit + kSlack, scene.prepare);

    ASSERT_EQ(run.signal, 0) << "the host died with signal " << run.signal;
    ASSERT_FALSE(run.hung) << "no answer within the " << c.limit.count() << " s limit";
    ASSERT_TRUE(run.answered);
    EXPECT_EQ(run.first_ok, scene.expect_ok) << run.first;
    EXPECT_NE(run.first.find(scene.expect), std::string::npos) << run.first;
    EXPECT_LT(run.peak_kib, kPeakBoundKiB) << "peak resident memory " << run.peak_kib << " KiB";
    EXPECT_TRUE(run.next_ok) << "the next command was not answered: " << run.next;
    if (scene.after) scene.after();

    RecordProperty("peak_kib", std::to_string(run.peak_kib));
    std::cout << "[ figures  ] " << c.name << ": peak " << run.peak_kib / 1024 << " MiB (start "
              << run.start_kib / 1024 << " MiB), answered in " << run.seconds << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePeers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& param_info) { return std::string(param_info.param.name); });

// ---- controls: what the guards must still let through ---------------------------

// A redirect within the ledger's own origin is still followed, signature and all.
TEST(HostileControls, SignedRedirectWithinTheSameOriginIsFollowed) {
    ToolSandbox box;
    write_file(box.home() / "veskchat.py", "");
    write_file(box.home() / "data" / "identities" / "alice.json",
               R"({"handle":"alice","tallyd":{"agent_id":"ag_alice","api_secret":"s3cret-alice"}})");
    fake::FakeService ledger([](httplib::Server& s) {
        s.Post("/revoke", [](const httplib::Request&, httplib::Response& res) {
            res.status = 307;
            res.set_header("Location", "/v2/revoke");
        });
        s.Post("/v2/revoke", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"revoked":true,"body":)" + req.body + "}", "application/json");
        });
    });
    const auto got = dispatch("tallyd_revoke", {{"tallyd", ledger.base()}, {"agentId", "ag_alice"}, {"revoked", true}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["revoked"], true);
    const auto seen = ledger.seen();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].target, "/v2/revoke");
    EXPECT_EQ(seen[1].header("X-Sig"), seen[0].header("X-Sig"));
    EXPECT_EQ(seen[1].body, seen[0].body);
}

// The same home beside the working directory, private to the user, is used.
TEST(HostileControls, PrivateHomeInTheWorkingDirectoryIsUsed) {
    ToolSandbox box;
    const fs::path home = box.root() / "veskchat";
    write_file(home / "veskchat.py", "");
    fs::permissions(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(home / "veskchat.py", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ScopedEnv no_home("VESKCHAT_HOME");
    no_home.unset();
    ScopedEnv user_home("HOME", (box.root() / "nohome").string());
    testing::ScopedCwd cwd(box.root());
    const auto got = dispatch("veskchat_home_info", Json::object());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["home"], fs::canonical(home).string());

    // Its script writable by the group is enough to pass it over.
    fs::permissions(home / "veskchat.py", fs::perms::group_write, fs::perm_options::add);
    const auto refused = dispatch("veskchat_home_info", Json::object());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("veskchat home not found"), std::string::npos) << refused.error();
}

// A received file swapped for a link to a file outside the received folders,
// again and again while it is being read: what is read is only ever the file
// that was checked, never the outside one.
TEST(HostileControls, LinkSwapInTheReceivedFolderNeverReadsOutside) {
    ToolSandbox box;
    write_file(box.home() / "veskchat.py", "");
    const fs::path folder = box.home() / "data" / "downloads" / "alice";
    const fs::path secret = box.root() / "secret.txt";
    write_file(secret, "SECRET-OUTSIDE");
    write_file(folder / "note.txt", "inside");
    write_file(folder / ".plain", "inside");
    fs::create_symlink(secret, folder / ".link");

    const pid_t swapper = ::fork();
    if (swapper == 0) {
        // Alternates the name between the regular file and the link, each by
        // one atomic rename of a fresh copy.
        for (unsigned i = 0;; ++i) {
            const fs::path staged = folder / (".staged" + std::to_string(i % 2));
            std::error_code ec;
            fs::remove(staged, ec);
            if (i % 2 == 0) {
                fs::create_symlink(secret, staged, ec);
            } else {
                fs::copy_file(folder / ".plain", staged, ec);
            }
            ::rename(staged.c_str(), (folder / "note.txt").c_str());
        }
    }
    int read_inside = 0;
    // At least 400 reads; on a busy machine the swapper can sit on the link
    // through all of them, so reading goes on until the regular file was read.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 400 || (read_inside == 0 && std::chrono::steady_clock::now() < give_up); ++i) {
        const auto got = dispatch("file_data_url", {{"me", "alice"}, {"path", "note.txt"}, {"maxBytes", nullptr}});
        if (!got) continue;  // the link was in place: no such received file
        ASSERT_EQ((*got)["text"], "inside") << "read through a swapped link: " << compact(*got);
        ++read_inside;
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_GT(read_inside, 0) << "the regular file was never read at all";
}

// Importing over an identity keeps the replaced one as a private copy beside it.
TEST(HostileControls, ImportOverAnIdentityKeepsTheReplacedFile) {
    ToolSandbox box;
    write_file(box.home() / "veskchat.py", "");
    const Json first = {{"handle", "alice"}, {"ed25519_priv", "first-private-key"}};
    const Json second = {{"handle", "alice"}, {"ed25519_priv", "second-private-key"}};
    ASSERT_TRUE(dispatch("import_identity_json", {{"text", compact(first)}}));
    ASSERT_TRUE(dispatch("import_identity_json", {{"text", compact(second)}}));
    ASSERT_TRUE(dispatch("import_identity_json", {{"text", compact(second)}}));

    const fs::path dir = box.home() / "data" / "identities";
    EXPECT_NE(testing::read_file(dir / "alice.json").find("second-private-key"), std::string::npos);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("alice.json.replaced-", 0) == 0) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 2U) << "one copy per replaced file";
    bool first_kept = false;
    for (const auto& copy : kept) {
        first_kept = first_kept || testing::read_file(copy).find("first-private-key") != std::string::npos;
        struct stat info {};
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U) << copy;
    }
    EXPECT_TRUE(first_kept) << "the first identity's keys are gone";
    const auto listed = dispatch("list_identities", Json::object());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, Json::array({"alice"}));
}


// Parse errors of texts that hold keys never quote them: the parser's excerpt
// of a truncated identity, import or service reply would carry the key.
TEST(HostileControls, ParseErrorsNeverQuoteTheirInput) {
    const std::string kKey = "PRIVATEKEYMATERIAL0123456789";
    ToolSandbox box;
    write_file(box.home() / "veskchat.py", "");
    write_file(box.home() / "data" / "identities" / "alice.json",
               R"({"handle":"alice","x25519_pub":"a","ed25519_priv":")" + kKey);
    fake::FakeService ledger([&](httplib::Server& s) {
        s.Get("/report", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"api_secret":")" + kKey, "application/json");
        });
    });
    const struct {
        const char* what;
        CmdResult got;
        const char* starts;
    } cases[] = {
        {"truncated identity file", dispatch("my_id_code", {{"me", "alice"}}), "identity JSON: "},
        {"truncated import", dispatch("import_identity_json", {{"text", R"({"handle":"bob","ed25519_priv":")" + kKey}}),
         "not valid JSON: "},
        {"truncated service reply", dispatch("tallyd_report", {{"tallyd", ledger.base()}}), "bad JSON from "},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.got) << c.what;
        EXPECT_EQ(c.got.error().rfind(c.starts, 0), 0U) << c.what << ": " << c.got.error();
        EXPECT_EQ(c.got.error().find(kKey.substr(0, 8)), std::string::npos) << c.what << ": " << c.got.error();
    }
}

// A huge error body is read under its cap but quoted in the error text only in part.
TEST(HostileControls, ErrorBodiesAreNotCopiedWholeIntoErrors) {
    const std::string body(5 << 20, 'e');
    fake::FakeService ledger([&](httplib::Server& s) {
        s.Get("/report", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(body, "text/plain");
        });
        s.Get("/receipts", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"error":")" + body + R"("})", "application/json");
        });
    });
    for (const char* command : {"tallyd_report", "tallyd_receipts"}) {
        const auto got = dispatch(command, {{"tallyd", ledger.base()}});
        ASSERT_FALSE(got) << command;
        EXPECT_LT(got.error().size(), 2048U) << command;
        EXPECT_NE(got.error().find("eeee\u2026"), std::string::npos) << command << ": " << got.error().substr(0, 80);
    }
}

}  // namespace
}  // namespace vesk
