#pragma once
// The monitor's exchange folder /var/volatile/orvex-monitor (below the root
// folder) and the release entry in it.
#include <string>
#include <string_view>

#include "utilities/Dir.hpp"
#include "utilities/Version.hpp"

// The process-wide handle of the exchange folder, made on first use. Only
// the monitor passes owner = true: it then creates the folder (reporting
// "m_path.exists() == false" when it is already there) and removes it when
// the process ends. Every call checks "owner == dir.isOwner()".
Dir &monitor_getDir(bool owner = false);

// The entry "release" parsed as a version (all zero when unreadable).
int monitor_getRelease(Version &version);
// The entry "release" as text (empty when unreadable).
int monitor_getRelease(std::string &text);

// Whether the text of a manual request ("manual/update") is a relative path
// without "..", without a scheme, blanks or control characters: the monitor
// fetches it below its update server's address, and the device application
// writes nothing else there.
bool monitor_validManualRequest(std::string_view request);
