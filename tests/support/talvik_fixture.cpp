#include "tests/support/talvik_fixture.hpp"

#include "tests/support/talvik_bring_up.hpp"

void TalvikTest::bring_up() { talvik_bring_up(); }
