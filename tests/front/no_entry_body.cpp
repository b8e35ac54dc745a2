// SPDX-License-Identifier: GPL-2.0-or-later
// A body without the entry: a shared object that the front opens and cannot use.
extern "C" int vpgls_body_of_another_kind()
{
    return 0;
}
