/*
 * Cleans ids and handles for the client's command line: as an identity " @@Bob " gives "bob",
 * while an "@" further in stays.
 */
#include "commands/exchange/exchange_args.hpp"

#include "core/ascii_text.hpp"

namespace vesk {

std::string exchange_id(std::string_view raw) { return lower_ascii(trim_ascii_space(raw)); }

std::string exchange_identity(std::string_view raw) {
    std::string_view handle = trim_ascii_space(raw);
    while (!handle.empty() && handle.front() == '@') handle.remove_prefix(1);
    return lower_ascii(handle);
}

}  // namespace vesk
