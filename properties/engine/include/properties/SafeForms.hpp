// Rules every model applies to values that leave the property store for
// another program or a log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prop {

/// A host name that ends up in another program's configuration (a time
/// server, a DNS name) must be an IPv4 address or a host name: letters,
/// digits, dots and hyphens, not starting with a hyphen or a dot, shorter than
/// its buffer. 0, or 16 with one log line naming `what` (never the text).
uint32_t checkHostName(const char *text, std::size_t capacity, const char *what);

} // namespace prop
