// Keeps a file truncated by another program from killing the process while we have it mapped.
// Touching a mapped page that lies past the file's new end raises SIGBUS; for a registered
// mapping the handler puts an anonymous zero page in its place, records the lowest lost file
// offset, and lets the reader go on. The owner of the mapping checks that record and reports
// "file shrank while open" for reads that reach the lost range.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel::platform {

// A guarded mapping's record of lost bytes: the lowest file offset (page start) that faulted,
// UINT64_MAX while none did.
using LostOffset = std::atomic<std::uint64_t>;

// Registers [base, base + length), which maps the file from `file_offset`, and installs the
// handler on first use. Returns the slot to pass to unguard_mapping, or -1 when every slot is
// taken (the caller should then not use the mapping). `lost` must outlive the registration.
int guard_mapping(const void* base, std::size_t length, std::uint64_t file_offset, LostOffset* lost);

// Removes a registration; call before unmapping.
void unguard_mapping(int slot);

// Reads one byte of every page of [data, data + length) so that lost pages are found (and
// replaced) now rather than by a later reader.
void touch_pages(const std::uint8_t* data, std::size_t length);

// Bus errors that the guard turned into zero pages since the process started.
std::uint64_t guarded_fault_count();

}  // namespace quorvel::platform
