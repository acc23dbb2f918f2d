// Byte views accepted by the API, and the self-wiping container plaintext comes back in.
#pragma once

#include <qxenvelope/wipe.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qx {

// Element types whose objects are bytes.
template <class T>
concept ByteLike = std::same_as<std::remove_cv_t<T>, std::uint8_t> || std::same_as < std::remove_cv_t<T>,
char > || std::same_as<std::remove_cv_t<T>, signed char> || std::same_as<std::remove_cv_t<T>, std::byte>;

// Any contiguous range of bytes (a vector, array or span of std::uint8_t, std::byte or char), or text. Text
// (std::string, std::string_view, a string literal or other zero-terminated string, and so a plain char array)
// counts up to its end as std::string_view does, never its terminating zero byte: pass binary data held in
// chars as a std::span. A null `const char*` is the empty view.
class ByteView {
 public:
  constexpr ByteView() noexcept = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  ByteView(std::string_view text) noexcept  // NOLINT(google-explicit-constructor): views convert implicitly
      : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}
  ByteView(const std::string& text) noexcept : ByteView(std::string_view(text)) {}  // NOLINT
  // A null pointer is the empty view.
  ByteView(const char* text) noexcept  // NOLINT(google-explicit-constructor)
      : ByteView(text != nullptr ? std::string_view(text) : std::string_view()) {}
  template <std::ranges::contiguous_range R>
  requires std::ranges::sized_range<R> && ByteLike<std::ranges::range_value_t<R>> &&
      (!std::is_convertible_v<R, std::string_view>)
          ByteView(R&& range) noexcept  // NOLINT(google-explicit-constructor, bugprone-forwarding-reference-overload)
      : data_(reinterpret_cast<const std::uint8_t*>(std::ranges::data(range))), size_(std::ranges::size(range)) {}

  // Never null, even for an empty view.
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_ != nullptr ? data_ : &kNoByte; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return {data(), size_}; }

 private:
  static constexpr std::uint8_t kNoByte = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Any contiguous, writable range of bytes: where the *_into functions write.
class MutableByteView {
 public:
  constexpr MutableByteView() noexcept = default;
  constexpr MutableByteView(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <std::ranges::contiguous_range R>
  requires std::ranges::sized_range<R> && ByteLike<std::ranges::range_value_t<R>> &&
      (!std::is_const_v<std::remove_reference_t<std::ranges::range_reference_t<R>>>)MutableByteView(
          R&& range) noexcept  // NOLINT(google-explicit-constructor, bugprone-forwarding-reference-overload)
      : data_(reinterpret_cast<std::uint8_t*>(std::ranges::data(range))), size_(std::ranges::size(range)) {}

  [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An allocator that wipes every block before it gives it back, so that a container of plaintext leaves none
// behind, whether it is destroyed, shrunk or grown into a new block.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  template <class U>
  friend bool operator==(const WipingAllocator& /*a*/, const WipingAllocator<U>& /*b*/) noexcept {
    return true;
  }
};

// Plaintext bytes: a vector that wipes its memory when it lets go of it. Compare with other byte ranges through
// std::ranges::equal, or view it as a span.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace qx
