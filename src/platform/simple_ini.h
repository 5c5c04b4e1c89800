// SimpleIni, used byte for byte: the files are plain 8-bit text, so no
// character conversion is wanted (and Debian ships none of its converters).
#pragma once

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
// Debian's header keeps the template bodies behind SI_IMPLEMENTATION (its
// library only carries some instantiations); the bodies are templates, so
// every user may see them.
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#include <SimpleIni.h>
