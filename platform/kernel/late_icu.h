// ICU's common library, opened by the first call of one of its functions, so that a
// process whose text never needs it (Latin text drawn, Latin-1 names converted) never
// loads it, nor the shared C++ runtime it brings. Its functions carry ICU's version in
// their names (unicode/urename.h): they are looked up by the renamed name.
#pragma once

#include <unicode/uversion.h>

#include "platform/kernel/late_library.h"

namespace platform {

inline LateLibrary& IcuLibrary() {
    static LateLibrary library("libicuuc.so." U_ICU_VERSION_SHORT);
    return library;
}

}  // namespace platform

#define PLATFORM_ICU_NAME_TEXT(name) #name
#define PLATFORM_ICU_NAME(name) PLATFORM_ICU_NAME_TEXT(name)
// The ICU function `name` (as its header declares it), looked up once per place.
#define PLATFORM_ICU_CALL(name)                                           \
    ([]() -> decltype(&::name) {                                          \
        static const auto function = reinterpret_cast<decltype(&::name)>( \
            ::platform::IcuLibrary().Function(PLATFORM_ICU_NAME(name)));  \
        return function;                                                  \
    }())
