# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Sourced by the /bin/sh scripts that clean up after themselves: dash runs an EXIT trap when the
# script ends by itself, but not when SIGINT or SIGTERM ends it.
#   . scripts/on-exit.sh; on_exit CMD   CMD runs once when the script ends; on SIGINT or SIGTERM
#                                       the script then ends with the signal's status (130, 143)
on_exit() {
    on_exit_cmd=$1
    trap 'eval "$on_exit_cmd"' EXIT
    trap 'trap - EXIT; eval "$on_exit_cmd"; exit 130' INT
    trap 'trap - EXIT; eval "$on_exit_cmd"; exit 143' TERM
}
