// SPDX-License-Identifier: GPL-2.0-or-later
// The body's calls of the error line, the disable request, the run and the host look-ups,
// passed to the front's. Set once by the entry, before any thread of the body runs; read by
// every thread that runs the body's code.
#include "front_link.h"

#include <atomic>

#include "disable_request.h"
#include "error_report.h"
#include "host_links.h"
#include "run.h"

namespace {

std::atomic<const FrontServices *> front{nullptr};

}  // namespace

void AttachFront(const FrontServices *services)
{
    front.store(services);
}

void print_err(const char *c_err)
{
    front.load()->print_err(c_err);
}

void ReportFailure(const char *c_err)
{
    front.load()->report_failure(c_err);
}

void RequestClose()
{
    front.load()->request_close();
}

bool AnswerCloseRequest()
{
    return front.load()->answer_close_request();
}

void WithdrawRequest()
{
    front.load()->withdraw_request();
}

void ResetRun()
{
    front.load()->reset_run();
}

void EndRun()
{
    front.load()->end_run();
}

VisPlugin *Descriptor()
{
    return front.load()->descriptor();
}

const HostLinks &Links()
{
    return front.load()->links();
}
