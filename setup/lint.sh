#!/usr/bin/env bash
# Usage: lint.sh BUILD_FOLDER, from the top of the project.
set -euo pipefail

board_folders=(console loader platform sample)
host_folders=(emulator image tests)

find "${board_folders[@]}" "${host_folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror

# tidy FOLDER_LIST OPTION...
tidy() {
    local -n folders=$1
    find "${folders[@]}" -name '*.cpp' -print0 |
        xargs -0 -P "$(nproc)" -I{} clang-tidy --quiet {} "${@:2}" 2>&1 |
        sed '/ warnings\? generated\.$/d'
}
# Clang does not know all of the cross compiler's options, so it gets the ones that matter.
tidy board_folders -- --target=mips-linux-gnu -std=c++20 -ffreestanding -I "$PWD" \
    -isystem platform/freestanding -isystem /usr/include/lzma -D_LZMA_PROB32
tidy host_folders -p "$1/host"
