#pragma once

#include "engine/service/Engine.h"

namespace orvel::cli {

// `serve`: runs the engine's sync thread with its schedules on an engine opened without it,
// printing every log entry as it is added and answering confirmation requests (`yes`: confirmed;
// on a terminal: asked; otherwise: declined), until SIGINT or SIGTERM. Then it shuts the engine
// down, which writes the settings and the rules. Returns the exit code.
int Serve(TSyncEngine& engine, bool yes);

}  // namespace orvel::cli
