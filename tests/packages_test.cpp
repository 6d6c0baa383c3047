// The package installer, with nothing on its PATH but stand-ins that say how they were called.

#include <gtest/gtest.h>

#include "tests/support.h"

TEST(Packages, InstallsOnlyWhatIsMissing) {
    const std::string announcement = "Installing missing packages: lzma-alone\n";
    const std::string update = "apt update\n";
    const std::string install = "apt install -y --no-install-recommends lzma-alone\n";
    const struct {
        const char *name, *machine;
        int status;
        std::string output;
    } cases[] = {
        {"nothing missing", "absent=none", 0, ""},
        {"only another group lacks one", "absent=bison", 0, ""},
        {"root", "", 0, announcement + update + install},
        {"a user", "user=1000", 0, announcement + "sudo " + update + "sudo " + install},
        {"apt fails", "apt_status=100", 100,
         announcement + update +
             "Could not refresh every package list; trying with those at hand.\n" + install},
        {"no apt", "rm bin/apt-get", 1,
         "These Debian packages are missing, and there is no apt to install them with: "
         "lzma-alone\n"},
    };
    for (const auto& c : cases) {
        const Scratch scratch;
        const CommandResult result = scratch.run(std::string(R"sh(
            mkdir bin
            ln -s "$(command -v bash)" "$(command -v env)" bin
            stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"bin/$1"; chmod +x "bin/$1"; }
            stand_in dpkg-query '[ "$3" != "$absent" ] && echo installed'
            stand_in apt-get 'shift 3; echo apt "$@"; exit $apt_status'
            stand_in sudo 'printf "sudo "; exec "$@"'
            stand_in id 'echo $user'
            export absent=lzma-alone user=0 apt_status=0
            )sh") + c.machine + R"(
            PATH=$PWD/bin "$source/setup/install-packages.sh" image board)");
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
    }
}
