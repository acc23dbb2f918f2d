// Every entry point, legacy ones included, at the data limit with compression and checksum, on a thread whose
// stack is 64 KiB: nothing may need a data-sized array on the stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <qxenvelope/qx.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Blowfish.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' redzones and bookkeeping live on the stack too.
constexpr std::size_t kStackSize = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature rather than the __SANITIZE_* macros, so this
// second check grants the same 512 KiB.
constexpr std::size_t kStackSize = 512 * 1024;
#else
// A Clang build without those sanitizers gets the 64 KiB stack the test is about.
constexpr std::size_t kStackSize = 64 * 1024;
#endif
#else
// Compilers without __has_feature come here only when neither sanitizer macro is set.
constexpr std::size_t kStackSize = 64 * 1024;
#endif

// Runs `body` on a fresh thread with a kStackSize stack; an overflow crashes the test binary.
void run_on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // A nonzero result, such as for a size below PTHREAD_STACK_MIN, fails the test before any thread
  // starts.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStackSize), 0);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer pthread_create needs, and arg
  // carries the std::function's address.
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // pthread_create takes a void*; the entry lambda only calls through it as const.
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
  // Joining before return keeps `body`, the caller's lambda, alive for the thread's whole run.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

std::vector<std::uint8_t> limit_sized_text() {
  std::vector<std::uint8_t> data(TBlowfish::MaxData);
  // Repeating the 12-character text fills exactly MaxData bytes, and the text repeats so
  // compression has something to shrink. For example, index 13 gives 13 % 12 = 1, which is 'm'.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>("small stack "[i % 12]);
  return data;
}

TEST(SmallStack, LegacyEntryPoints) {
  const std::vector<std::uint8_t> data = limit_sized_text();
  // Results come back through `ok`. Every early return below leaves it false, so the check after
  // the join fails.
  bool ok = false;
  run_on_small_stack([&] {
    TBlowfish bf(nullptr);
    bf.Crc_Check = true;
    // Each pass runs the full round trip, first without compression and then with it, while the
    // checksum stays on.
    for (const bool compress : {false, true}) {
      bf.Compression = compress;
      std::uint32_t env_len = 0;
      unsigned char* env = bf.Auto_Encipher(data.data(), static_cast<std::uint32_t>(data.size()), &env_len);
      if (env == nullptr) return;
      std::uint32_t len = 0;
      unsigned char* text = bf.Auto_Decipher_Text(env, env_len, &len);
      // Both decoders read the same envelope. Decipher writes `len` last, so the length compared
      // is its result, and `text` is only checked for null.
      unsigned char* plain = bf.Decipher(env, env_len, &len);
      const bool same =
          text != nullptr && plain != nullptr && len == data.size() && std::equal(data.begin(), data.end(), plain);
      std::free(text);
      std::free(plain);
      // Each returned buffer is released with std::free inside the loop, before the next pass
      // overwrites the pointers.
      std::free(env);
      if (!same) return;
    }
    std::uint32_t stream_len = 0;
    int marker = 0;
    // Compress gets a mutable copy, so `data` stays intact for the comparison after Decompress.
    std::vector<std::uint8_t> copy = data;
    unsigned char* stream = bf.Compress(copy.data(), static_cast<std::uint32_t>(copy.size()), &stream_len, &marker);
    // A result equal to the copy's own storage counts as failure here, because `stream` is freed
    // below.
    if (stream == nullptr || stream == copy.data()) return;
    // Decompress needs the marker Compress reported and the original length.
    unsigned char* inflated = bf.Decompress(stream, stream_len, marker, static_cast<std::uint32_t>(data.size()));
    const bool same = inflated != nullptr && std::equal(data.begin(), data.end(), inflated);
    std::free(inflated);
    std::free(stream);
    // `ok` turns true only here, after every legacy path has passed, with a nonzero CRC as the
    // last condition.
    ok = same && bf.CRC(data.data(), static_cast<std::uint32_t>(data.size())) != 0;
  });
  EXPECT_TRUE(ok);
}

TEST(SmallStack, ModernEntryPoints) {
  const std::vector<std::uint8_t> data = limit_sized_text();
  bool ok = false;
  run_on_small_stack([&] {
    const qx::Key key = qx::Key::text("small stack");
    const qx::Session session(key);
    // The session path uses both checksum and compression, while the one-shot seal below uses the
    // checksum alone.
    const std::vector<std::uint8_t> envelope = session.seal(data, {.checksum = true, .compress = true});
    const std::vector<std::uint8_t> one_shot = qx::seal(data, key, {.checksum = true});
    // open_into writes into this buffer, sized to exactly the expected plaintext, and returns the
    // count it wrote.
    std::vector<std::uint8_t> out(data.size());
    ok = std::ranges::equal(session.open(envelope), data) && std::ranges::equal(qx::open(one_shot, key), data) &&
         session.open_into(envelope, out) == data.size() && out == data;
  });
  EXPECT_TRUE(ok);
}

}  // namespace
