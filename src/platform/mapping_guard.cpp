#include "platform/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

namespace quorvel::platform {
namespace {

// The handler may run on any thread at any time, so the registry is a fixed array of atomics
// that it can scan without locks or allocation.
constexpr int kSlots = 1024;

struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<std::uintptr_t> base{0};  // 0 while the slot is not published
    std::atomic<std::size_t> length{0};
    std::atomic<std::uint64_t> file_offset{0};
    std::atomic<LostOffset*> lost{nullptr};
};

Slot g_slots[kSlots];
struct sigaction g_previous {};
std::once_flag g_installed;
std::uintptr_t g_page_size = 4096;
std::atomic<std::uint64_t> g_faults{0};

void record_lost(LostOffset* lost, std::uint64_t offset) {
    std::uint64_t seen = lost->load(std::memory_order_relaxed);
    while (offset < seen && !lost->compare_exchange_weak(seen, offset, std::memory_order_relaxed)) {
    }
}

bool repair_fault(std::uintptr_t address) {
    for (Slot& slot : g_slots) {
        const std::uintptr_t base = slot.base.load(std::memory_order_acquire);
        if (base == 0) continue;
        const std::size_t length = slot.length.load(std::memory_order_relaxed);
        if (address < base || address - base >= length) continue;
        const std::uintptr_t page = address & ~(g_page_size - 1);
        void* placed = mmap(reinterpret_cast<void*>(page), g_page_size, PROT_READ,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (placed == MAP_FAILED) return false;
        if (LostOffset* lost = slot.lost.load(std::memory_order_relaxed)) {
            record_lost(lost, slot.file_offset.load(std::memory_order_relaxed) + (page - base));
        }
        g_faults.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
    // Only a fault raised by the kernel (si_code > 0) names a faulting address; a bus error sent
    // by another process does not.
    if (info != nullptr && info->si_code > 0 && repair_fault(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        return;
    }
    // Not one of our mappings: behave as the handler that was there before us.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction != nullptr) {
            g_previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_handler() {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_page_size = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

int guard_mapping(const void* base, std::size_t length, std::uint64_t file_offset, LostOffset* lost) {
    std::call_once(g_installed, install_handler);
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        bool expected = false;
        if (!slot.claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        slot.length.store(length, std::memory_order_relaxed);
        slot.file_offset.store(file_offset, std::memory_order_relaxed);
        slot.lost.store(lost, std::memory_order_relaxed);
        slot.base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
        return i;
    }
    return -1;
}

void unguard_mapping(int slot_index) {
    if (slot_index < 0 || slot_index >= kSlots) return;
    Slot& slot = g_slots[slot_index];
    slot.base.store(0, std::memory_order_release);
    slot.lost.store(nullptr, std::memory_order_relaxed);
    slot.claimed.store(false, std::memory_order_release);
}

void touch_pages(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    const volatile std::uint8_t* p = data;
    const std::uintptr_t page = g_page_size;
    // Step from the first page boundary so every page of the range is visited once.
    std::size_t i = 0;
    while (true) {
        (void)p[i];
        const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(data + i);
        const std::size_t next = i + (page - (here & (page - 1)));
        if (next >= length) break;
        i = next;
    }
    (void)p[length - 1];
}

std::uint64_t guarded_fault_count() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace quorvel::platform
