// The link's fuzz target with the test model's binding over a default image.
#include "testapp/tdante.hpp"
#include "testapp/tset_defaults.hpp"

DanteNames &dante_fuzzNames() {
    static const bool filled = tprop_fillDefaults(&tprop_settings.store) == 0;
    (void)filled;
    return tdante_names();
}
