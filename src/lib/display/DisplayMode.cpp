/*
 * Packs four float colour channels into one word, red highest and alpha lowest, and unpacks them.
 */
#include "display/DisplayMode.h"

namespace morva {

void colorFormatTransferFLOATtoUINT(unsigned int* out, float r, float g, float b, float a)
{
    // Truncates rather than rounds: 0.5 gives 127, which unpacks to about 0.498.
    const auto byte = [](float c) { return static_cast<unsigned int>(c * 255.0f); };
    *out = (byte(r) << 24) | (byte(g) << 16) | (byte(b) << 8) | byte(a);
}

void colorFormatTransferUINTtoFLOAT(unsigned int word, float* r, float* g, float* b, float* a)
{
    const auto channel = [word](int shift) { return static_cast<float>(((word >> shift) & 0xffu) / 255.0); };
    *r = channel(24);
    *g = channel(16);
    *b = channel(8);
    *a = channel(0);
}

} // namespace morva
