// The development server's file dialogs for end-to-end page tests: there is
// no person at a window, so with --answer-save-dialogs DIR every save dialog
// is answered with DIR/<the proposed name> and every open dialog is refused
// as it is without that option. Never part of the installed program.
#pragma once

#include <filesystem>
#include <string>

#include "bridge/file_picker.hpp"

namespace vesk::devserver {

class SaveIntoFolder final : public FilePicker {
public:
    explicit SaveIntoFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Picked open(PickKind /*kind*/) override {
        return fail(FailureKind::bad_input, "file dialogs open only in the Vesk Wallet window");
    }
    Picked save(const std::string& suggested_name) override { return std::optional((folder_ / suggested_name).string()); }

private:
    std::filesystem::path folder_;
};

}  // namespace vesk::devserver
