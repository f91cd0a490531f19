#pragma once
// Descriptors 0, 1 and 2 that a program finds closed at its start are opened
// on /dev/null, before it opens anything else. Otherwise the next file it
// opens (a pid file, a settings file) would become its standard output or
// error: every log line would land in that file, and the children it starts
// would inherit the file as their own output. Called first in every main of
// the device's programs.
namespace orvex {

/// Opens the host's /dev/null (a device of the machine, not of the board:
/// not placed below ORVEX_ROOT) onto each of descriptors 0, 1 and 2 that is
/// closed; open ones are left as they are. Only async-signal-safe calls, no
/// allocation. Keeps errno. False when one of them could not be opened.
bool openClosedStandardDescriptors() noexcept;

} // namespace orvex
