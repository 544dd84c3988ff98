// FIXME: scaffolding until the file channels land.
#include "services/files/files.hpp"

namespace tw::files {

void open_channel(TextArg, std::int16_t, TextArg, std::int16_t, const Site&) {}
void close_channels(std::initializer_list<std::int16_t>, const Site&) {}
std::int16_t channel_at_end(std::int16_t, const Site&) { return -1; }
std::int32_t channel_length(std::int16_t, const Site&) { return 0; }
Temp read_line(std::int16_t, const Site&) { return {}; }
void write_text(std::int16_t, TextArg, bool, const Site&) {}
void refuse_same_file(TextArg, TextArg, const Site&) {}
void require_same_length(TextArg, TextArg, const Site&) {}
void close_all_at_end() {}

}  // namespace tw::files
