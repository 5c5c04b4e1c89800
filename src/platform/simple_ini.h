// SimpleIni, used byte for byte: the files are plain 8-bit text, so no
// character conversion is wanted (and Debian ships none of its converters).
#pragma once

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>
