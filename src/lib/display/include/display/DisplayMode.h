#pragma once

namespace morva {

// Single bits; an actor is drawn when its bits meet the view's active mask.
enum DISPLAY_MODE : unsigned int {
    FULL_MODEL = 1,
    ENTITIES = 2,
    LANDMARKS = 4,
    GENERIC_METADATA = 8,
    CONTROL_POINTS = 32,
    FRAMES = 64,
    ENVIRONMENT = 128,
    NORMALS = 256,
    OVERLAYS = 512,
};

inline bool operator==(unsigned int bits, DISPLAY_MODE mode)
{
    return bits == static_cast<unsigned int>(mode);
}
inline bool operator!=(unsigned int bits, DISPLAY_MODE mode)
{
    return bits != static_cast<unsigned int>(mode);
}
inline DISPLAY_MODE operator&(unsigned int bits, DISPLAY_MODE mode)
{
    return static_cast<DISPLAY_MODE>(bits & static_cast<unsigned int>(mode));
}
inline DISPLAY_MODE operator&(DISPLAY_MODE a, DISPLAY_MODE b)
{
    return static_cast<DISPLAY_MODE>(static_cast<unsigned int>(a) & static_cast<unsigned int>(b));
}
inline DISPLAY_MODE operator|(DISPLAY_MODE a, DISPLAY_MODE b)
{
    return static_cast<DISPLAY_MODE>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}
inline unsigned int operator|(unsigned int bits, DISPLAY_MODE mode)
{
    return bits | static_cast<unsigned int>(mode);
}
inline unsigned int operator^(unsigned int bits, DISPLAY_MODE mode)
{
    return bits ^ static_cast<unsigned int>(mode);
}

// How a pick combines with the selection, from the modifier keys (SHIFT, none, CTRL, ALT).
enum PICK_APPENDING_STYLE : int {
    PICK_APPEND = 0,
    PICK_DEFAULT = 1,
    PICK_SUBTRACT = 2,
    PICK_RESET = 3,
};

// 0xRRGGBBAA words (not the 0xAARRGGBB words of the view's colour setters).
void colorFormatTransferFLOATtoUINT(unsigned int* out, float r, float g, float b, float a);
void colorFormatTransferUINTtoFLOAT(unsigned int word, float* r, float* g, float* b, float* a);

} // namespace morva
