# The build settings. Each default is written here and nowhere else: the linker gets the values
# from this file, and the code and the emulated board get them from the linker as symbols.
# Change one for a single build with, say, `make image UART_BASE=0xb8008000`.

: "${LINK_ADDRESS=0x81800000}"          # where the loader moves itself to, and runs
: "${KERNEL_LOAD_ADDRESS=0x80060000}"   # where the kernel is decoded and entered
: "${WRAPPER_LOAD_ADDRESS=0x80060000}"  # where loader.elf asks to be placed
: "${UART_BASE=0xb8020000}"             # the 16550's registers, uncached
: "${STACK_SIZE=8192}"                  # bytes
