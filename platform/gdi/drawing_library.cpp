/*
 * Creates each late-loaded drawing library on its first request and returns that same instance
 * afterwards.
 */
#include "platform/gdi/drawing_library.h"

namespace platform::gdi {

LateLibrary& CairoLibrary() {
    // Never deleted, so the object stays valid for calls made during static destruction.
    static LateLibrary* library = new LateLibrary("libcairo.so.2", kLinkedDrawing);
    return *library;
}

LateLibrary& FreeTypeLibrary() {
    static LateLibrary* library = new LateLibrary("libfreetype.so.6", kLinkedDrawing);
    return *library;
}

LateLibrary& DeflateLibrary() {
    static LateLibrary* library = new LateLibrary("libisal.so.2");
    return *library;
}

}  // namespace platform::gdi
