// The version of the library as built.
#include <qxenvelope/version.h>

namespace qx {

std::string_view version() noexcept { return QXENVELOPE_VERSION_STRING; }

}  // namespace qx
