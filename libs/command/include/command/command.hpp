#pragma once
// Everything of the command protocol library.

#include <command/cmd_helpers.hpp>
#include <command/cmd_limit.hpp>
#include <command/cmd_names.hpp>
#include <command/cmd_result.hpp>
#include <command/cmd_types.hpp>
#include <command/cmdstr.hpp>
