// Facts about the CPU's caches. They are macros because the entry stub includes them too.
#pragma once

#define CACHE_LINE_SIZE 32

// Operations of the `cache` instruction that act on the line holding a given address.
#define DCACHE_HIT_WRITEBACK_INVALIDATE 0x15
#define ICACHE_HIT_INVALIDATE 0x10
