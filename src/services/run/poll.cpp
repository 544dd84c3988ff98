// FIXME: scaffolding until the keyboard hook lands.
#include "services/run/poll.hpp"

namespace tw::run {

void detail::handle_events() {}
void remove_keyboard_hook() {}
void restore_keyboard_hook() {}
void discard_type_ahead() {}
void wait_for_prompt_key() {}

}  // namespace tw::run
