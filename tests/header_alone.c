/* Compiled once per family header, with -std=c99 -Wall -Werror -Wpedantic: each
 * header below vexa/ includes what it uses, so a program may include it alone. */
#include VEXA_FAMILY_HEADER
