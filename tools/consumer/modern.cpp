// The modern API alone, against qxenvelope::core (or qxenvelope-core.pc); exits 0 on success.
// It reports with glibc's error(): the library's include path must not hide the system's <error.h>.
#include <error.h>
#include <qxenvelope/qx.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

int main() {
  constexpr std::string_view kText = "keyed once";
  const qx::Session session(qx::Key::text("consumer key"));
  const auto envelope = session.seal(kText, {.checksum = true});
  std::error_code ec;
  const qx::SecureBytes data = session.open(envelope, {}, ec);
  if (ec || !std::ranges::equal(data, kText) || qx::version() != QXENVELOPE_VERSION_STRING) {
    error(0, 0, "consumer (core): round trip failed: %s", ec.message().c_str());
    return 1;
  }
  std::printf("consumer (core): session round trip ok, qxenvelope %s\n", std::string(qx::version()).c_str());
  return 0;
}
