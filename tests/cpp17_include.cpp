// Included below C++20, vexa.hpp stops with a message naming the standard it needs.
#include "vexa.hpp"
