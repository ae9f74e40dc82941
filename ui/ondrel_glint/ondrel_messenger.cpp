/*
 * Holds the one process-wide messenger pointer, null until set and never deleted here.
 */
#include "ondrel_glint/ondrel_messenger.h"

namespace ondrel_glint {

namespace {
glint::Messenger* defaultMessenger = nullptr;
}

glint::Messenger* DefaultMessenger() { return defaultMessenger; }
void SetDefaultMessenger(glint::Messenger* messenger) { defaultMessenger = messenger; }

}  // namespace ondrel_glint
