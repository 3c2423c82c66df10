// The library headers plus GoogleTest, for the test programs (see LibraryHeaders.h).
#pragma once

#include "LibraryHeaders.h"

#include <gtest/gtest.h>
