#pragma once
// The save the writers schedule after a stored change (installed with the writers).
void taudio_scheduleSave();
