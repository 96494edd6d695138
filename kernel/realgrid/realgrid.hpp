// The gridding engine shared by the cosine and sine transforms: a module
// includes this header, states its grid in a policy type (realgrid/grid.hpp)
// and exports the instantiations.
#pragma once

#include "realgrid/direct.hpp"
#include "realgrid/grid.hpp"
#include "realgrid/plan.hpp"
#include "realgrid/precompute.hpp"
#include "realgrid/transform.hpp"
