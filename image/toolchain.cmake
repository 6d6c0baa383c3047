# Bare-metal, big-endian MIPS32 release 2, with Debian's cross compiler and none of its libraries.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mips-linux-gnu-gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Set outright, so that CFLAGS and the like in the environment cannot change the bytes that ship.
foreach(language C CXX ASM)
    set(CMAKE_${language}_FLAGS
        "-EB -march=24kc -mabi=32 -msoft-float -fno-pic -mno-abicalls -G0 -ffreestanding"
        CACHE STRING "" FORCE)
endforeach()
set(CMAKE_BUILD_TYPE "" CACHE STRING "" FORCE)
