// SimpleIni, used byte for byte: the files are plain 8-bit text, so no
// character conversion is wanted (and Debian ships none of its converters).
#pragma once

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
// Debian's header keeps the template bodies behind this switch (its shared
// library holds instances built with ICU conversion, which we do not use):
// with the bodies visible every user instantiates what it needs itself.
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#include <SimpleIni.h>
