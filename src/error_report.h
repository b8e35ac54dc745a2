// SPDX-License-Identifier: GPL-2.0-or-later
// How every failure is reported: one error line on stderr, behind the plug-in's caption and
// version, then the disable request.
#ifndef VPGLS_ERROR_REPORT_H
#define VPGLS_ERROR_REPORT_H

// The caption, which every error line begins with and the window shows.
constexpr char kCaption[] = "Vendrake Pairglass - vpgls";

// One error line on stderr: caption, version, message (which carries its own newline).
void print_err(const char *c_err);
// Every failure: one error line, then the disable request. The caller returns at once after.
void ReportFailure(const char *c_err);

#endif  // VPGLS_ERROR_REPORT_H
