# Sourced by the scripts that build an image: the settings, checked, and the linker call.
set -euo pipefail
unset CDPATH
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/image/settings.sh"

fail() {
    echo "error: $*" >&2
    exit 1
}

# check_setting NAME MULTIPLE LOWEST HIGHEST
check_setting() {
    local value=${!1}
    # The pattern comes first: the shell would evaluate anything else as an expression.
    if ! [[ $value =~ ^(0[xX][0-9a-fA-F]{1,8}|[1-9][0-9]{0,9})$ ]] ||
        ((value % $2 != 0 || value < $3 || value > $4)); then
        fail "$1 is '$value'; it must be a multiple of $2 from $3 to $4"
    fi
}
# The UART is used through the uncached segment KSEG1, and RAM through the cached KSEG0. Only the
# first 256 MiB of that can be RAM: the SoC's devices lie above.
check_setting KERNEL_LOAD_ADDRESS 4 0x80000000 0x8ffffffc
check_setting LINK_ADDRESS 32 0x80000000 0x8fffffe0
check_setting WRAPPER_LOAD_ADDRESS 4096 0x80000000 0x8ffff000 # the ELF segment is page-aligned
check_setting UART_BASE 4 0xa0000000 0xbfffffe0
check_setting STACK_SIZE 8 1024 1048576 # the deepest chain of calls takes under 1 KiB
((LINK_ADDRESS > KERNEL_LOAD_ADDRESS)) ||
    fail "LINK_ADDRESS ($LINK_ADDRESS) must lie above KERNEL_LOAD_ADDRESS ($KERNEL_LOAD_ADDRESS)"

link() {
    mips-linux-gnu-ld --fatal-warnings --gc-sections -z noexecstack \
        --defsym=image_start="$LINK_ADDRESS" \
        --defsym=kernel_room_start="$KERNEL_LOAD_ADDRESS" \
        --defsym=uart_base="$UART_BASE" \
        --defsym=loader_stack_size="$STACK_SIZE" "$@"
}
