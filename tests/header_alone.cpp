// Compiled once per family header as C++ with -Wall -Werror: each header below
// vexa/ is usable from C++ on its own.
#include VEXA_FAMILY_HEADER
