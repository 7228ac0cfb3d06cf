// vesk-wallet: opens the window, or runs one command headless when asked to.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_app.hpp"
#include "bridge/dispatcher.hpp"
#include "cli/cli.hpp"
#include "core/asset_table.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 0;
    if (args == std::vector<std::string>{"--hidden"}) {
        // The login autostart: the window app, its window hidden until asked for.
        status = vesk::app::run_window_app(vesk::page_assets(), 1, argv, true);
    } else if (vesk::cli::wants_cli(args)) {
        status = vesk::cli::run_cli(args, vesk::host_dispatcher(), std::cout, std::cerr);
    } else {
        status = vesk::app::run_window_app(vesk::page_assets(), argc, argv);
    }
    std::cout.flush();
    std::cerr.flush();
    // The window's command worker has ended by now (the window app waits for
    // it); leave without running static destructors.
    std::_Exit(status);
}
