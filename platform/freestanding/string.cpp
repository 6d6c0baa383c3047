#include <string.h>

// Bytewise is enough: the decoder copies fewer than 20 bytes, and only when its input runs out.
void* memcpy(void* destination, const void* source, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        static_cast<char*>(destination)[i] = static_cast<const char*>(source)[i];
    }
    return destination;
}
