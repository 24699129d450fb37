// Deterministic PNG writer: the same pixels always give the same bytes (fixed zlib level and filters).
#pragma once

#include <string>

#include "tools/artc/canvas.h"

namespace artc {

// Writes the canvas as an 8-bit palette PNG when it has at most 256 colours, else as 24-bit RGB.
// Returns false when the file cannot be written.
bool WritePng(const Canvas& image, const std::string& path);

}  // namespace artc
