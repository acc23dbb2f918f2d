// The component palette, guarded by one mutex.
#include "vcl/palette.h"

#include <algorithm>
#include <mutex>

#include "vcl/class_registry.h"
#include "vcl/exceptions.h"

namespace {

// Every function below takes `lock` before it reads or changes `pages`.
struct Palette {
  std::mutex lock;
  std::vector<TPalettePage> pages;
};

// A function-local static, so the palette is built on first use and that start-up is safe across
// threads.
Palette& ThePalette() {
  static Palette palette;
  return palette;
}

// Matches by pointer identity and returns the first page holding `cls`, or null; the pointer is
// valid only while the lock is held and `pages` is unchanged.
const TPalettePage* PageHolding(const std::vector<TPalettePage>& pages, const TMetaClass* cls) {
  for (const TPalettePage& page : pages) {
    if (std::find(page.Classes.begin(), page.Classes.end(), cls) != page.Classes.end()) {
      return &page;
    }
  }
  return nullptr;
}

}  // namespace

void RegisterComponents(std::string_view page, std::span<const TMetaClass* const> classes) {
  Palette& palette = ThePalette();
  std::lock_guard guard(palette.lock);
  if (page.empty()) {
    throw EComponentError("palette page name is empty");
  }
  // Check everything first so a refused call leaves no partial registration behind.
  for (const TMetaClass* cls : classes) {
    if (cls == nullptr) {
      throw EComponentError("null class record for palette page " + std::string(page));
    }
    const TPalettePage* holder = PageHolding(palette.pages, cls);
    if (holder != nullptr && holder->Name != page) {
      throw EComponentError("class " + std::string(cls->ClassName) + " is already on palette page " + holder->Name);
    }
    // The same record registered again passes, so repeating a registration is harmless.
    const TMetaClass* known = GetClass(cls->ClassName);
    if (known != nullptr && known != cls) {
      throw EComponentError("a different class named " + std::string(cls->ClassName) + " is already registered");
    }
  }
  // With no classes, only the page name is checked and no empty page is created.
  if (classes.empty()) {
    return;
  }
  // Runs before the palette is touched, so if it throws the pages stay as they were.
  RegisterClasses(classes);
  auto target = std::find_if(palette.pages.begin(), palette.pages.end(),
                             [page](const TPalettePage& p) { return p.Name == page; });
  if (target == palette.pages.end()) {
    // New pages go at the end, so pages keep the order of their first registration.
    target = palette.pages.insert(palette.pages.end(), TPalettePage{std::string(page), {}});
  }
  for (const TMetaClass* cls : classes) {
    // Skips classes already on the page, so each class appears once even if repeated in `classes`.
    if (std::find(target->Classes.begin(), target->Classes.end(), cls) == target->Classes.end()) {
      target->Classes.push_back(cls);
    }
  }
}

std::vector<TPalettePage> GetPalette() {
  Palette& palette = ThePalette();
  std::lock_guard guard(palette.lock);
  // Returns a copy, so callers can read it after the lock is released.
  return palette.pages;
}

void ClearPalette() {
  Palette& palette = ThePalette();
  std::lock_guard guard(palette.lock);
  palette.pages.clear();
}
