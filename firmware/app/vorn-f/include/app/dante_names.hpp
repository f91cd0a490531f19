#pragma once
// The Dante link's view of the Vorn F device application: the NAME
// properties of the settings store, the settings mutex, the save deadline
// and the application's running flag.
#include "dante/DanteLink.hpp"

// The names of the Vorn F store (64 Dante channels per direction).
DanteNames &dante_vornFNames();
