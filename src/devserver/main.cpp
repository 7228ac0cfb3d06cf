// vesk-devserver [--port N] [--answer-save-dialogs DIR]: prints its page URL as
// the first line of standard output, then serves until killed. Commands run in
// this process's environment; with the second option (for page tests) every
// save dialog is answered with DIR/<proposed name>.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include <httplib.h>
#include <openssl/rand.h>

#include "bridge/bridge_message.hpp"
#include "bridge/bridge_scripts.hpp"
#include "bridge/command_queue.hpp"
#include "core/asset_table.hpp"
#include "core/codec.hpp"
#include "devserver/dev_server.hpp"
#include "devserver/dialog_answers.hpp"

namespace {

std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fprintf(stderr, "vesk-devserver: no secure random source\n");
        std::exit(1);
    }
    return vesk::hex_encode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
}

// cpp-httplib brotli-compresses a text reply at its slowest setting whenever
// the browser accepts it: about 100 ms for the stylesheet, for nothing on
// loopback. A reply of known length from a content provider is sent as it is.
void send_as_is(httplib::Response& res, std::string body, const char* content_type) {
    if (body.empty()) {
        res.set_content(body, content_type);
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), content_type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, length);
                             });
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--answer-save-dialogs" && i + 1 < argc) {
            vesk::set_process_file_picker(std::make_shared<vesk::devserver::SaveIntoFolder>(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: vesk-devserver [--port N] [--answer-save-dialogs DIR]\n");
            return 2;
        }
    }

    const vesk::AssetTable& assets = vesk::page_assets();
    const std::string token = random_token();
    vesk::CommandQueue queue(vesk::host_dispatcher());
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(vesk::devserver::kServerThreads); };
    // Chunked bodies are cut off while read; a declared length is refused
    // below before a byte of the body is read.
    server.set_payload_max_length(vesk::devserver::kMaxBodyBytes);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (vesk::devserver::body_length_allowed(req.get_header_value("Content-Length"))) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 413;
        // The unread body must not be taken for the next request on this connection.
        res.set_header("Connection", "close");
        res.set_content("request body too large\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Calls waiting for the command queue, each holding a worker thread.
    std::atomic<int> waiting_commands{0};

    int bound = port;
    auto handle = [&](const httplib::Request& req, httplib::Response& res) {
        const vesk::devserver::RequestFacts facts{req.method, req.path, req.get_header_value("Host"),
                                                  req.get_header_value("Origin")};
        const auto decision = vesk::devserver::route_request(facts, token, bound);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        switch (decision.route) {
            case vesk::devserver::Route::Refused:
                res.status = 403;
                res.set_content("forbidden\n", "text/plain");
                return;
            case vesk::devserver::Route::NotFound:
                res.status = 404;
                res.set_content("not found\n", "text/plain");
                return;
            case vesk::devserver::Route::BridgeScript:
                send_as_is(res, std::string(vesk::bridge_script_http()), "text/javascript; charset=utf-8");
                return;
            case vesk::devserver::Route::Invoke: {
                auto request = vesk::parse_bridge_request(req.body);
                std::string reply;
                // Bounded so that commands queued behind a slow one never take
                // every worker: the page's files and bridge script keep loading.
                const int waiting = waiting_commands.fetch_add(1) + 1;
                if (!request) {
                    reply = vesk::bridge_reply(vesk::fail(request.error()));
                } else if (waiting > vesk::devserver::kMaxWaitingCommands) {
                    reply = vesk::bridge_reply(vesk::fail("the host is busy: " +
                                                          std::to_string(vesk::devserver::kMaxWaitingCommands) +
                                                          " commands are already waiting; try again shortly"));
                } else {
                    auto done = std::make_shared<std::promise<std::string>>();
                    auto answer = done->get_future();
                    queue.submit(std::move(request->name), std::move(request->args),
                                 [done](vesk::CmdResult result) { done->set_value(vesk::bridge_reply(result)); });
                    reply = answer.get();
                }
                waiting_commands.fetch_sub(1);
                send_as_is(res, std::move(reply), "application/json");
                return;
            }
            case vesk::devserver::Route::Asset: {
                auto asset = vesk::serve_asset(assets, decision.asset_path);
                if (!asset) {
                    res.status = 404;
                    res.set_content("not found\n", "text/plain");
                    return;
                }
                if (asset->is_html) {
                    res.set_header("Content-Security-Policy", std::string(assets.content_policy));
                    asset->bytes = vesk::devserver::with_bridge_tag(std::move(asset->bytes));
                }
                send_as_is(res, std::move(asset->bytes), asset->content_type.c_str());
                return;
            }
        }
    };
    server.Get(R"(/.*)", handle);
    server.Post(R"(/.*)", handle);

    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound <= 0) {
        std::fprintf(stderr, "vesk-devserver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::cout << "http://localhost:" << bound << "/" << token << "/index.html" << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
