#pragma once
// The record of one open file channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "services/files/facts.hpp"

namespace tw::files {

// "A" (append) and "B" (binary) are accepted beside the three the program uses.
enum class ChannelMode : std::uint8_t { input, output, random_access, append, binary };

// A disk file (DOS's own devices such as NUL included), or a named device.
enum class ChannelKind : std::uint8_t { disk, keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3 };

struct ChannelBuffer {
    std::vector<std::uint8_t> bytes;  // sized to the capacity
    std::size_t fill = 0;      // bytes held
    std::size_t position = 0;  // input: the next byte to take
};

struct FileChannel {
    std::uint8_t number = 0;
    ChannelMode mode = ChannelMode::input;
    ChannelKind kind = ChannelKind::disk;
    platform::FileHandle handle = 0;
    bool is_character_device = false;
    bool at_end = false;
    bool truncate_pending = false;
    ChannelBuffer buffer;
    std::uint32_t record_counter = 0;
    std::string path;  // the normalised path of a disk channel
    std::string name;  // as the program named it
    // What reading it met, for the hints at the end of the run; its lines read with
    // their separators counted make it the table.
    TableReading reading;
    bool counted = false;
    bool surveyed = false;  // the table as remember_table found it
    // The room it holds in the string pool, and the host file it reaches.
    std::uint32_t room = 0;
    std::optional<platform::FileIdentity> identity;
};

// The record: mode, kind, flags, handle, buffer control and the record counter,
// laid out as the runtime keeps them in the string space.
inline constexpr std::uint32_t channel_record_bytes = 64;
inline constexpr std::uint16_t sequential_buffer_bytes = 512;
inline constexpr std::uint16_t record_buffer_bytes = 128;
inline constexpr std::uint16_t line_piece_bytes = 255;

// The open channel with that number, for tests and the end-of-run sequence.
const FileChannel* find_channel(int number);

}  // namespace tw::files
