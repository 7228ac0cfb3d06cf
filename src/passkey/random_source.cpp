/*
 * Fills a string from getrandom, asking again for the remainder until every requested byte has
 * arrived.
 */
#include "passkey/random_source.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace vesk {

Result<std::string> SystemRandomSource::bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            // A signal cut the call short before any byte came; retry.
            if (errno == EINTR) continue;
            return fail(std::string("urandom: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace vesk
