# What the host build and the board build share.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set_property(GLOBAL PROPERTY RULE_MESSAGES OFF)
set_property(GLOBAL PROPERTY TARGET_MESSAGES OFF)

include_directories("${root}")
# The only C is the LZMA SDK's, whose warnings are not ours to mend.
add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wconversion;-Wsign-conversion;-Wshadow;-Werror>"
    "$<$<COMPILE_LANGUAGE:ASM>:-Werror;-Wa,--fatal-warnings>")

# The sources that run both on the board and in the host tests.
set(console_sources "${root}/console/write.cpp" "${root}/console/number.cpp"
    "${root}/console/print.cpp")

# The SDK is compiled where the package lzma-dev installs it.
set(lzma_sdk /usr/include/lzma)
function(add_decoder target)
    target_sources(${target} PRIVATE "${root}/loader/lzma_decoder.cpp" "${lzma_sdk}/LzmaDec.c")
    target_include_directories(${target} SYSTEM PRIVATE "${lzma_sdk}")
    target_compile_definitions(${target} PRIVATE _LZMA_PROB32)
endfunction()
