/*
 * Runs a boot image on Unicorn's MIPS core and returns what happened. The Board constructor maps
 * RAM, ROM and the UART, installs the hooks, and sets up memory and registers. run() then starts
 * the CPU in the ROM code, and from there the callbacks do the work. Before an instruction they
 * check the fetch, follow the phase and note special operations; before a data access they check
 * the address and mark its cache line. They add to one Outcome, which the first call of end()
 * closes.
 */
#include "emulator/board.h"

#include <endian.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

using Ending = Outcome::Ending;
using Kind = Operation::Kind;

// The board's own facts. They repeat none of the loader's headers, so as to check them.
constexpr uint32_t kseg0 = 0x80000000;
constexpr uint32_t page_size = 0x1000;
constexpr uint32_t line_size = 32;
constexpr uint32_t dcache_hit_writeback_invalidate = 0x15;
constexpr uint32_t icache_hit_invalidate = 0x10;
constexpr uint32_t uart_transmit = 0x00;
constexpr uint32_t uart_line_status = 0x14;
constexpr uint32_t uart_ready = 0x20;
constexpr int uart_busy_reads = 3;
constexpr uint32_t largest_workspace = 4 * (1846 + (768 << 12));
constexpr uint32_t dirty_word = 0xa5a5a5a5;

// The boot loader's last instructions, in ROM at the reset vector.
constexpr uint32_t rom_address = 0xbfc00000;
// Held in host byte order until act_as_boot_loader converts it. That method also sets t0, t1 and
// t2; the mfc0 leaves in t1 what Config really holds, for follow_phase to note.
constexpr std::array<uint32_t, 6> rom_code = {
    0x40886000,  // mtc0 t0, Status
    0x40898000,  // mtc0 t1, Config; only K0 is writable
    0x000000c0,  // ehb
    0x40098000,  // mfc0 t1, Config
    0x01400008,  // jr   t2
    0x00000000,  // nop
};

// What stands between a store and the fetch of the stored bytes.
enum class Line : uint8_t { fetchable, in_data_cache, stale_in_instruction_cache };

// Drops the top three bits, so cached and uncached aliases meet: 0x80001000 and 0xa0001000 both
// give 0x1000.
uint32_t physical(uint32_t address) {
    return address & 0x1fffffff;
}

std::string hex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
    return text.str();
}

void check(uc_err error) {
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string("cannot set up the board: ") + uc_strerror(error));
    }
}

// Makes a Board member into a Unicorn callback, whose last argument is the board.
class Board;
template <auto member, typename... Arguments>
auto callback(uc_engine* /*cpu*/, Arguments... arguments, void* board) {
    return (static_cast<Board*>(board)->*member)(arguments...);
}

// Serves one run, since run() moves the outcome away. It keeps a reference to the Boot, which must
// outlive it, and Unicorn holds its address, so it must stay where it was built.
class Board {
public:
    explicit Board(const Boot& wanted) : boot(wanted) {
        uc_engine* engine = nullptr;
        check(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &engine));
        cpu.reset(engine);
        // Unicorn takes a CPU model only before the engine is first used, so memory and hooks come
        // after.
        check(uc_ctl_set_cpu_model(engine, UC_CPU_MIPS32_24KC));
        add_memory();
        add_hooks();
        act_as_boot_loader();
    }

    Outcome run() {
        // The end address is odd, so it is never reached: the hooks end the run.
        const uc_err error = uc_emu_start(cpu.get(), rom_address, 1, 0, 0);
        // Does nothing if a hook has already ended the run. Otherwise the CPU stopped by itself,
        // and Unicorn's error text becomes the reason.
        end(Ending::fault, uc_strerror(error));
        list_written_ranges();
        return std::move(outcome);
    }

private:
    // RAM ends just above the most that the image can ask for.
    void add_memory() {
        const auto image_end = static_cast<uint32_t>(boot.image.address + boot.image.bytes.size());
        const uint32_t top = std::max(stack_top + largest_workspace, image_end + line_size);
        // Rounds up to whole pages, as Unicorn maps nothing smaller: 0x412345 becomes 0x413000.
        const uint32_t size = (physical(top) + page_size - 1) & ~(page_size - 1);
        outcome.ram.assign(size, dirty_byte);
        // New entries are zero, which is Line::fetchable, so the image counts as flushed until the
        // CPU stores into it.
        lines.resize(size / line_size);
        written.resize(size);
        // Unicorn works directly in this buffer, so stores show up in outcome.ram without copying,
        // and the string must not be resized while the engine is in use.
        check(uc_mem_map_ptr(cpu.get(), 0, size, UC_PROT_ALL, outcome.ram.data()));
        check(uc_mem_map(cpu.get(), physical(rom_address), page_size, UC_PROT_READ | UC_PROT_EXEC));
        // Two pages, since the registers may straddle a boundary.
        check(uc_mmio_map(cpu.get(), physical(uart_page), size_t{2} * page_size,
                          callback<&Board::uart_load, uint64_t, unsigned>, this,
                          callback<&Board::uart_store, uint64_t, unsigned, uint64_t>, this));
    }

    void add_hooks() {
        const auto add = [this](int type, auto* function) {
            uc_hook hook = 0;
            // A range that begins above its end, here 1 and 0, makes Unicorn call the hook for
            // every address.
            check(
                uc_hook_add(cpu.get(), &hook, type, reinterpret_cast<void*>(function), this, 1, 0));
        };
        add(UC_HOOK_CODE, callback<&Board::before_instruction, uint64_t, uint32_t>);
        add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
            callback<&Board::before_access, uc_mem_type, uint64_t, int, int64_t>);
        add(UC_HOOK_MEM_INVALID,
            callback<&Board::stray_access, uc_mem_type, uint64_t, int, int64_t>);
    }

    void act_as_boot_loader() {
        outcome.ram.replace(physical(boot.image.address), boot.image.bytes.size(),
                            boot.image.bytes);
        auto code = rom_code;
        std::ranges::transform(code, code.begin(), [](uint32_t word) { return htobe32(word); });
        check(uc_mem_write(cpu.get(), physical(rom_address), code.data(), sizeof code));

        for (int name = UC_MIPS_REG_1; name <= UC_MIPS_REG_31; ++name) {
            set(name, dirty_word);
        }
        for (int name = UC_MIPS_REG_A0; const uint32_t argument : boot.arguments) {
            set(name++, argument);
        }
        set(UC_MIPS_REG_T0, boot.status);
        set(UC_MIPS_REG_T1, boot.config_k0);
        set(UC_MIPS_REG_T2, boot.image.address);
    }

    void before_instruction(uint64_t address, uint32_t /*size*/) {
        // The ROM code is neither checked nor counted. It is let through only until the image is
        // entered; a later jump back fails the RAM check below.
        if (ended || (phase == Phase::boot_loader && address - rom_address < sizeof rom_code)) {
            return;
        }
        pc = static_cast<uint32_t>(address);
        // One unsigned comparison covers both sides: 0x7ffffffc wraps to 0xfffffffc, and the
        // uncached 0xa0001000 gives 0x20001000, more than RAM can hold.
        if (pc - kseg0 >= outcome.ram.size()) {
            return end(Ending::fault, "fetch from outside cached RAM");
        }
        if (lines[physical(pc) / line_size] != Line::fetchable) {
            return end(Ending::fault, "fetch of code that was not flushed from the caches");
        }
        // An unset breakpoint equals no address. The test precedes follow_phase, so a breakpoint
        // on kernel_entry ends the run with handed_off still false.
        if (pc == boot.breakpoint) {
            return end(Ending::breakpoint, "breakpoint");
        }
        follow_phase();
        if (ended) {
            return;
        }
        if (++executed > boot.instruction_limit) {
            return end(Ending::fault, "instruction limit reached");
        }
        observe(outcome.word(pc));
    }

    // The image may be entered at the very address where the kernel will be. The hand-off is the
    // jump there from the loader's code at its link address.
    void follow_phase() {
        const bool in_loader = pc >= image_start && pc < payload_start;
        if (phase == Phase::boot_loader) {
            // This is the first instruction outside the ROM code, so t1 still holds the value read
            // back from Config.
            outcome.config_at_entry = get(UC_MIPS_REG_T1);
            phase = Phase::entry_stub;
        }
        // These tests follow one another without else, so an image entered at its link address
        // passes from boot_loader to loader on its first instruction.
        if (phase == Phase::entry_stub && in_loader) {
            phase = Phase::loader;
        }
        if (phase == Phase::loader && !in_loader) {
            if (pc != kernel_entry) {
                return end(Ending::fault, "jump out of the loader's code");
            }
            phase = Phase::kernel;
            outcome.handed_off = true;
            // before_instruction has not yet counted this instruction, so the kernel's first one
            // is left out.
            outcome.instructions = executed;
            if (!boot.enter_kernel) {
                end(Ending::hand_off, "hand-off");
            }
        }
    }

    // Unicorn hides the effect of some instructions, so they are read here, before they run.
    void observe(uint32_t instruction) {
        const auto field = [=](int shift) { return instruction >> shift & 31; };
        const auto value_of = [&](int shift) { return get(UC_MIPS_REG_0 + int(field(shift))); };
        // The low half is a signed offset: 0x27bdffe0, which is addiu sp, sp, -32, ends in 0xffe0
        // and gives sp - 32.
        const auto target = [&] { return value_of(21) + uint32_t(int16_t(instruction)); };
        switch (instruction >> 26) {
            case 0x00:
                if (instruction == 0x000000c0) {
                    record(Kind::ehb);
                } else if ((instruction & 0x3f) == 0x0f) {
                    record(Kind::sync);
                }
                break;
            case 0x04:  // beq
                // The offset of -1 word counts from the delay slot, so the branch goes to itself.
                if (instruction == 0x1000ffff) {
                    end(Ending::endless_loop, "endless loop");
                }
                break;
            case 0x09:  // addiu; with sp on both sides it makes or drops a stack frame
                if (field(21) == 29 && field(16) == 29 && phase == Phase::loader) {
                    // Dropping a frame raises sp and gives a smaller depth, which the maximum
                    // ignores.
                    outcome.deepest_stack = std::max(outcome.deepest_stack, stack_top - target());
                }
                break;
            case 0x10:  // coprocessor 0
                if (field(21) == 4) {
                    record(Kind::mtc0, field(11) + 32 * (instruction & 7), value_of(16));
                }
                break;
            case 0x2f:
                return cache(field(16), target());
            default:
                break;
        }
    }

    // Addresses are virtual here, so an access to the UART through the cache counts as stray.
    void before_access(uc_mem_type type, uint64_t target, int size, int64_t /*value*/) {
        const auto address = static_cast<uint32_t>(target);
        const bool is_store = type == UC_MEM_WRITE;
        if (address - kseg0 >= outcome.ram.size()) {
            if (address != uart_base + (is_store ? uart_transmit : uart_line_status) || size != 4) {
                end(Ending::fault,
                    (is_store ? "stray store to " : "stray load from ") + hex(address));
            }
        } else if (is_store) {
            std::fill_n(&written[physical(address)], size, true);
            // A store sets the line back to the first step whatever its state was, so both cache
            // operations are due again. An aligned access never crosses a 32-byte line, so one
            // entry is enough.
            lines[physical(address) / line_size] = Line::in_data_cache;
        }
    }

    // Moves a line towards fetchable only in the right order: writeback from the data cache, then
    // invalidation in the instruction cache. Done the other way round, the invalidation finds
    // in_data_cache and changes nothing, the writeback leaves stale_in_instruction_cache, and the
    // next fetch there is a fault.
    void cache(uint32_t operation, uint32_t address) {
        if (address - kseg0 >= outcome.ram.size()) {
            return end(Ending::fault, "stray cache operation on " + hex(address));
        }
        record(Kind::cache, operation, address);
        Line& line = lines[physical(address) / line_size];
        if (operation == dcache_hit_writeback_invalidate && line == Line::in_data_cache) {
            line = Line::stale_in_instruction_cache;
        } else if (operation == icache_hit_invalidate && line == Line::stale_in_instruction_cache) {
            line = Line::fetchable;
        }
    }

    // before_access has checked which register this is.
    uint64_t uart_load(uint64_t /*offset*/, unsigned /*size*/) {
        // While busy, every other bit is set: only the ready bit may be trusted.
        if (busy_reads_left > 0) {
            --busy_reads_left;
            return ~uart_ready;
        }
        return uart_ready;
    }

    void uart_store(uint64_t /*offset*/, unsigned /*size*/, uint64_t value) {
        // The CPU may run on a little after the end, and a byte it sends then must not reach
        // serial or the terminal.
        if (ended) {
            return;
        }
        if (busy_reads_left > 0) {
            return end(Ending::fault, "byte sent to the busy UART at " + hex(uart_base));
        }
        busy_reads_left = uart_busy_reads;
        outcome.serial += static_cast<char>(value);
        if (boot.terminal != nullptr) {
            *boot.terminal << outcome.serial.back() << std::flush;
        }
    }

    bool stray_access(uc_mem_type /*type*/, uint64_t address, int /*size*/, int64_t /*value*/) {
        end(Ending::fault, "stray access to " + hex(address));
        return false;
    }

    void record(Kind kind, uint32_t which = 0, uint32_t value = 0) {
        outcome.operations.push_back({kind, which, value, outcome.serial.size()});
    }

    // The first ending counts. The CPU may run a little further before it stops.
    void end(Ending ending, const std::string& what) {
        if (std::exchange(ended, true)) {
            return;
        }
        outcome.ending = ending;
        outcome.reason = what + ", at pc " + hex(pc);
        outcome.arguments = {get(UC_MIPS_REG_A0), get(UC_MIPS_REG_A1), get(UC_MIPS_REG_A2),
                             get(UC_MIPS_REG_A3)};
        outcome.sp = get(UC_MIPS_REG_SP);
        outcome.uart_busy = busy_reads_left > 0;
        uc_emu_stop(cpu.get());
    }

    // Each pass takes one run of ones: with bytes 4 to 7 set, from is 4 and to is 8. A run up to
    // the end of RAM makes find return npos, which min turns into the size.
    void list_written_ranges() {
        const auto address = [&](size_t offset) { return static_cast<uint32_t>(kseg0 + offset); };
        for (size_t from = written.find(1); from != Bytes::npos;) {
            const size_t to = std::min(written.find('\0', from), written.size());
            outcome.written.push_back({address(from), address(to)});
            from = written.find(1, to);
        }
    }

    uint32_t get(int name) {
        uint32_t value = 0;
        uc_reg_read(cpu.get(), name, &value);
        return value;
    }

    void set(int name, uint32_t value) { check(uc_reg_write(cpu.get(), name, &value)); }

    const Boot& boot;
    const uint32_t image_start = boot.symbols.at("image_start");
    const uint32_t payload_start = boot.symbols.at("payload_start");
    const uint32_t stack_top = boot.symbols.at("stack_top");
    const uint32_t kernel_entry = boot.symbols.at("kernel_room_start");
    const uint32_t uart_base = boot.symbols.at("uart_base");
    const uint32_t uart_page = uart_base & ~(page_size - 1);

    Outcome outcome;
    std::vector<Line> lines;
    Bytes written;  // 1 for each byte of RAM that was stored to
    enum class Phase { boot_loader, entry_stub, loader, kernel } phase = Phase::boot_loader;
    uint32_t pc = rom_address;
    uint64_t executed = 0;
    int busy_reads_left = uart_busy_reads;
    bool ended = false;
    // Declared last, so the engine is closed before the state its callbacks use is destroyed.
    std::unique_ptr<uc_engine, decltype(&uc_close)> cpu{nullptr, uc_close};
};

}  // namespace

Bytes Outcome::memory(uint32_t address, size_t size) const {
    return ram.substr(physical(address), size);
}

uint32_t Outcome::word(uint32_t address) const {
    uint32_t value = 0;
    // Looking up the last of the four bytes makes at() throw unless the whole word is in RAM;
    // memcpy allows any alignment.
    std::memcpy(&value, &ram.at(physical(address) + 3) - 3, sizeof value);
    return be32toh(value);
}

Outcome run_board(const Boot& boot) {
    return Board(boot).run();
}
