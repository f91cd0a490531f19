#pragma once
// What this process may do with a path, judged the way open() and exec()
// judge it: with the effective user and group ids and the effective
// capabilities (faccessat with AT_EACCESS). access(2) judges with the real
// user id instead and, for a user other than root, without capabilities; a
// process running under another user id with root's capabilities (as the
// runs on a PC do) would be told "no" below a folder only root may enter,
// although it can open and start everything there.
//
// "May not look" is never taken for "not there": a check that fails for a
// reason other than absence (a folder that may not be searched, a file
// without the permission asked for, a read-only file system, a loop of
// links) answers refused and logs the reason, once per path, mode and reason.
#include <cstdint>
#include <string>

namespace orvex {

enum class access_e : uint8_t {
    allowed = 0, // the path exists and every permission of mode is granted
    missing = 1, // the path, or a folder on the way to it, does not exist (ENOENT, ENOTDIR)
    refused = 2, // any other failure (logged)
};

// mode as for access(2): F_OK, or R_OK, W_OK and X_OK combined.
access_e pathAccess(const std::string &path, int mode);

// pathAccess() == allowed.
bool pathAllows(const std::string &path, int mode);

// The answer for a failed check's errno: missing for ENOENT and ENOTDIR,
// refused for anything else.
access_e accessOfError(int error);

} // namespace orvex
