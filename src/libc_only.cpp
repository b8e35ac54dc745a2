// SPDX-License-Identifier: GPL-2.0-or-later
// The front links no C++ library: what the library's headers that it includes call there on an
// error that cannot occur (a std::mutex that fails to lock) ends the process here, as an
// exception would in the plug-in, which has none. No state.
#include <cstdlib>

namespace std {

void __throw_system_error(int)
{
    abort();
}

}  // namespace std
