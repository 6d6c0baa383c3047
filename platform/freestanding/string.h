// All that the LZMA SDK needs of a C library. The cross compiler's own <string.h> does not
// compile with soft float.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C"
#endif
    void*
    memcpy(void* destination, const void* source, size_t count);
