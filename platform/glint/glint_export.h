// Marks what libglint.so exports. The tree builds with hidden visibility, so every class and
// function that the runner, the plugin or the UI application uses carries this.
#pragma once

#define GLINT_EXPORT __attribute__((visibility("default")))
