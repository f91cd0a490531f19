#pragma once
// The Dante link's view of the device application: the NAME
// properties of the settings store, the settings mutex, the save deadline
// and the application's running flag.
#include "dante/DanteLink.hpp"

// The names of the model's store (its Dante channels per direction: 64 on
// model F, 32 on model U).
DanteNames &dante_appNames();
