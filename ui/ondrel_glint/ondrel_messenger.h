// The UI's default messenger: the UI end of the runtime's messenger, which the host-API
// client and the player's event channels use when they are given none. The application sets
// it once at start (from glint::Engine::GetUiMessenger); tests set the UI end of a hub of
// their own.
#pragma once

#include "glint/glint_messenger.h"

namespace ondrel_glint {

glint::Messenger* DefaultMessenger();
void SetDefaultMessenger(glint::Messenger* messenger);

}  // namespace ondrel_glint
