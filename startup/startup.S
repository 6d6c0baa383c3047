// The entry stub: the first byte of the image.
//
// It runs wherever the boot loader put the image, before there is a stack, so it branches only
// relative to the program counter and works in $t0-$t3 and $ra. The boot arguments in $a0-$a3
// are never touched. An indented instruction sits in a delay slot.

#include "platform/cache.h"

#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCH_LO $18
#define CP0_WATCH_HI $19

#define STATUS_CU0       0x10000000
#define STATUS_MODE_BITS 0x1f  // KSU, ERL, EXL and IE

#define CONFIG_K0_BITS       0x7
#define CONFIG_K0_WRITE_BACK 0x3

// In the o32 convention a caller leaves room on the stack for the four argument registers.
#define ARGUMENT_HOME_SIZE 16

// For the linker script, which starts and ends the copy on whole lines.
        .globl  cache_line_size
        cache_line_size = CACHE_LINE_SIZE

        .section .text.startup_stub, "ax"
        .set    noreorder
        .set    noat
        .globl  startup
        .ent    startup
startup:
        // Drop any watchpoint or software interrupt that the boot loader left behind.
        mtc0    $zero, CP0_WATCH_LO
        mtc0    $zero, CP0_WATCH_HI
        mtc0    $zero, CP0_CAUSE

        // Kernel mode, no exception level, interrupts off, coprocessor 0 usable. Owns $t0, $t1.
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_CU0 | STATUS_MODE_BITS
        or      $t0, $t1
        xori    $t0, STATUS_MODE_BITS
        mtc0    $t0, CP0_STATUS
        ehb

        // Make KSEG0 cacheable before the copy and the decoder work through it. Owns $t0.
        mfc0    $t0, CP0_CONFIG
        ori     $t0, CONFIG_K0_BITS
        xori    $t0, CONFIG_K0_BITS ^ CONFIG_K0_WRITE_BACK
        mtc0    $t0, CP0_CONFIG
        nop

        // Restart the timer; writing Compare also withdraws its interrupt.
        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        // Where does this run? `bal` yields the marker's run address and `la` its link address.
        // Leaves the displacement in $t0; with none, the image is already in place.
        la      $t0, .Lmarker
        bal     .Lmarker
         nop
.Lmarker:
        subu    $t0, $ra, $t0
        beqz    $t0, .Lclear
         nop

        // Move out of the kernel's way. $t0 is the source, $t1 the destination, $t2 its end.
        la      $t1, image_start
        la      $t2, bss_start
        addu    $t0, $t1
.Lcopy_word:
        lw      $t3, 0($t0)
        addiu   $t1, 4
        sw      $t3, -4($t1)
        slt     $t3, $t1, $t2
        bnez    $t3, .Lcopy_word
         addiu  $t0, 4

        // The copy may still sit in the data cache, where no instruction fetch sees it. $t1 is
        // the line, $t2 the end as before; the linker keeps both on line boundaries.
        la      $t1, image_start
.Lflush_line:
        beq     $t1, $t2, .Lflushed
         nop
        cache   DCACHE_HIT_WRITEBACK_INVALIDATE, 0($t1)
        cache   ICACHE_HIT_INVALIDATE, 0($t1)
        b       .Lflush_line
         addiu  $t1, CACHE_LINE_SIZE
.Lflushed:
        sync

        // The data words are not in the image, so they hold whatever RAM held. $t1 is the word,
        // $t2 the end.
.Lclear:
        la      $t1, bss_start
        la      $t2, bss_end
.Lclear_word:
        beq     $t1, $t2, .Lenter
         nop
        sw      $zero, 0($t1)
        b       .Lclear_word
         addiu  $t1, 4

        // On to C++, through a register: this jump is the one that reaches the link address.
.Lenter:
        la      $sp, stack_top - ARGUMENT_HOME_SIZE
        la      $t0, load_and_start_kernel
        jr      $t0
         nop
        .end    startup
