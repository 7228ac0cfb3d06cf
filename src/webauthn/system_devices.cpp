// The machine's security keys as libfido2 finds them (USB HID on Linux).
#include <fido.h>

#include "webauthn/webauthn_client.hpp"

namespace vesk::webauthn {

namespace {

class SystemDevices final : public DeviceSource {
public:
    std::vector<std::string> paths() override {
        constexpr std::size_t kMaxKeys = 16;
        std::vector<std::string> out;
        fido_dev_info_t* list = fido_dev_info_new(kMaxKeys);
        if (list == nullptr) return out;
        std::size_t found = 0;
        if (fido_dev_info_manifest(list, kMaxKeys, &found) == FIDO_OK) {
            for (std::size_t k = 0; k < found; ++k) {
                const char* path = fido_dev_info_path(fido_dev_info_ptr(list, k));
                if (path != nullptr) out.emplace_back(path);
            }
        }
        fido_dev_info_free(&list, kMaxKeys);
        return out;
    }
    void prepare(void* /*fido_dev*/) override {}  // libfido2's own HID I/O
};

}  // namespace

DeviceSource& system_devices() {
    static SystemDevices devices;
    return devices;
}

}  // namespace vesk::webauthn
