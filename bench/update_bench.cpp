// One whole update run, as the program does it after taking the lock, without a window.
// update_bench SERVER RING IDENTITY CA-FILE: installs what https://SERVER/bootstrap/manifest.yml
// names into the install folder under $HOME; exit 0 on success, else the failure and 1.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "env.hpp"
#include "fixture_file.hpp"
#include "ui.hpp"
#include "updater.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_bench SERVER RING IDENTITY CA-FILE\n");
        return 2;
    }
    zorvik::UpdateClient client({.extraCaFile = argv[4]});
    zorvik::UI ui;
    ui.progress = std::make_shared<zorvik::ProgressBar>();
    ui.progress->Max = 1;
    const zorvik::UpdateSource source{.server = argv[1], .client = &client, .trusted = {readFixture(argv[2]), argv[3]}};
    const auto updated = zorvik::Update(ui, zorvik::InstallDir(), source);
    if (!updated) {
        std::fprintf(stderr, "update_bench: %s\n", updated.error().text.c_str());
        return 1;
    }
    return 0;
}
