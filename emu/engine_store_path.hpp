// Whether the engine's store path runs without the per-store allocation of
// Unicorn 2.0.1 (see engine_store_path.cpp).
#pragma once

namespace emu {

// True when the engine is the 2.0.1 release and its page collections are
// skipped; false when the engine's own functions run.
bool engine_store_path_lightened();

}  // namespace emu
