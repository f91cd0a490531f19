// The link's fuzz target with the recording stand-in for the NAME properties.
#include "dante/testing/FakeNames.hpp"

DanteNames &dante_fuzzNames() {
    static FakeNames names(64);
    return names;
}
