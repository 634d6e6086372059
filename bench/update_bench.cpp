// One whole update run, as the program does it after taking the lock, without a window.
// update_bench SERVER RING IDENTITY CA-FILE: installs what https://SERVER/bootstrap/manifest.yml
// names into the install folder under $HOME; exit 0 on success, else the failure and 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fixture_file.hpp"
#include "http/update_client.hpp"
#include "platform/env.hpp"
#include "update/update_source.hpp"
#include "update/updater.hpp"

namespace {

// The run without a window: progress is not shown.
struct HeadlessUI final : zorvik::UpdateUI {
    void SetProgress(std::string_view, double, double) override {}
    [[noreturn]] void ShowError(const std::string& message) override {
        std::fprintf(stderr, "update_bench: %s\n", message.c_str());
        std::exit(1);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_bench SERVER RING IDENTITY CA-FILE\n");
        return 2;
    }
    zorvik::UpdateClient client({.extraCaFile = argv[4]});
    HeadlessUI ui;
    const zorvik::UpdateSource source{
        .servers = {argv[1]}, .client = &client, .trusted = {readFixture(argv[2]), argv[3]}};
    const auto installDir = zorvik::InstallDir();
    if (!installDir) {
        std::fprintf(stderr, "update_bench: %s\n", installDir.error().text.c_str());
        return 1;
    }
    const auto updated = zorvik::Update(ui, *installDir, source);
    if (!updated) {
        std::fprintf(stderr, "update_bench: %s\n", updated.error().text.c_str());
        return 1;
    }
    return 0;
}
