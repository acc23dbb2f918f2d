// An application with its own framework class of the same name as the stand-in's, using only the modern API.
#include <qxenvelope/qx.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  [[nodiscard]] TComponent* owner() const noexcept { return owner_; }

 private:
  TComponent* owner_;
};

// Defined out of line, as the stand-in's constructor is: a second definition would not link.
TComponent::TComponent(TComponent* owner) : owner_(owner) {}

int main() {
  const TComponent form(nullptr);
  const qx::Session session(qx::Key::text("own framework"));
  constexpr std::string_view kText = "no second TComponent";
  const auto envelope = session.seal(kText, {.checksum = true});
  const qx::SecureBytes data = session.open(envelope);
  if (form.owner() != nullptr || !std::ranges::equal(data, kText)) {
    std::fprintf(stderr, "own_tcomponent: round trip failed\n");
    return 1;
  }
  std::printf("own_tcomponent: linked and ran beside its own TComponent\n");
  return 0;
}
