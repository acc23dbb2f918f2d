// The Python binding: qxenvelope's modern API over the buffer protocol, with the GIL released while it works.
#include <pybind11/pybind11.h>
#include <qxenvelope/qx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Errors

// qxenvelope.Error, and its two subclasses for what went wrong opening an envelope.
PyObject* g_error = nullptr;
PyObject* g_malformed = nullptr;  // the envelope's structure: lengths, magic, version (what inspect can tell)
PyObject* g_wrong_key = nullptr;  // what only the key tells: the checksum or the compressed stream disagrees

enum class Doing { keying, sealing, opening };

PyObject* error_class(int code, Doing doing) {
  if (doing != Doing::opening) return g_error;  // code 6 when sealing is data too long, not a bad envelope
  switch (static_cast<qx::errc>(code)) {
    case qx::errc::bad_length:
    case qx::errc::no_magic:
    case qx::errc::too_long:
    case qx::errc::old_version:
      return g_malformed;
    case qx::errc::checksum_mismatch:
    case qx::errc::decompress_failed:
      return g_wrong_key;
    default:
      return g_error;
  }
}

// Sets the Python error for `e`: its class by code, .code, and the C++ message after `context`.
void set_error(const qx::Error& e, Doing doing, const std::string& context = {}) {
  try {
    const py::handle cls = error_class(e.code(), doing);
    py::object error = cls(context + e.what());
    error.attr("code") = e.code();
    PyErr_SetObject(cls.ptr(), error.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  }
}

[[noreturn]] void raise(const qx::Error& e, Doing doing, const std::string& context = {}) {
  set_error(e, doing, context);
  throw py::error_already_set();
}

// For the functions CPython calls directly: the C++ exception in flight as the Python error pybind11 would set.
PyObject* set_python_error(Doing doing) noexcept {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const qx::Error& e) {
    set_error(e, doing);
  } catch (const std::invalid_argument& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
  return nullptr;
}

std::string type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

// ---------------------------------------------------------------------------------------------------------------
// Bytes-like inputs

// One buffer request, released when this goes, on every path out. Never copied nor moved: the Py_buffer stays
// where its exporter filled it in.
class BufferRequest {
 public:
  BufferRequest() = default;
  BufferRequest(const BufferRequest&) = delete;
  BufferRequest& operator=(const BufferRequest&) = delete;
  ~BufferRequest() {
    if (held_) PyBuffer_Release(&buffer_);
  }

  qx::ByteView request(PyObject* object) {
    if (PyObject_GetBuffer(object, &buffer_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    held_ = true;
    return {static_cast<const std::uint8_t*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
  }

 private:
  Py_buffer buffer_{};
  bool held_ = false;
};

qx::ByteView bytes_view(PyObject* bytes) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes)),
          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

[[noreturn]] void not_bytes_like(PyObject* object, const std::string& what) {
  if (PyUnicode_Check(object)) {
    throw py::type_error(what + " must be a bytes-like object (bytes, bytearray, memoryview), not str");
  }
  throw py::type_error(what + " must be a bytes-like object (bytes, bytearray, memoryview), not '" + type_name(object) +
                       "'");
}

// A read-only view of any bytes-like object (bytes, bytearray, memoryview, numpy arrays), without a copy. bytes,
// the usual case, is read in place: a buffer request costs as much as opening a small envelope.
class Bytes {
 public:
  Bytes(PyObject* object, const char* what) {
    if (PyBytes_Check(object)) {
      view_ = bytes_view(object);
    } else if (PyUnicode_Check(object) || PyObject_CheckBuffer(object) == 0) {
      not_bytes_like(object, what);
    } else {
      view_ = request_.request(object);
    }
  }
  [[nodiscard]] qx::ByteView view() const noexcept { return view_; }

 private:
  BufferRequest request_;
  qx::ByteView view_;
};

// The envelopes of a column as views, valid for one call. The items are held by a tuple of our own, since
// another thread may change the caller's list while the GIL is released; items that are not bytes are held by
// their buffer requests, all released when the Column goes, also when its constructor gives up half way.
class Column {
 public:
  Column(PyObject* envelopes, bool none_allowed) {
    if (PyUnicode_Check(envelopes) || PyObject_CheckBuffer(envelopes) != 0) {
      throw py::type_error(
          "open_many takes a column of envelopes (a list, tuple or other iterable of bytes-like "
          "objects), not a single '" +
          type_name(envelopes) + "' object");
    }
    PyObject* items = PySequence_Tuple(envelopes);
    if (items == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
      PyErr_Clear();
      throw py::type_error(
          "open_many takes a column of envelopes (a list, tuple or other iterable of bytes-like "
          "objects), not '" +
          type_name(envelopes) + "'");
    }
    items_ = py::reinterpret_steal<py::tuple>(items);
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(items));
    views_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(items, static_cast<Py_ssize_t>(i));
      if (PyBytes_Check(item)) {
        views_[i] = bytes_view(item);
      } else if (item == Py_None) {
        if (!none_allowed) {
          throw py::type_error("envelope " + std::to_string(i) +
                               " of the column is None: with on_error='none' a None gives None");
        }
        if (missing_.empty()) missing_.resize(n);
        missing_[i] = true;
      } else if (PyUnicode_Check(item) || PyObject_CheckBuffer(item) == 0) {
        not_bytes_like(item, "envelope " + std::to_string(i) + " of the column");
      } else {
        // Room for every item at the first one, so that requests never move.
        if (!requests_) requests_ = std::make_unique<BufferRequest[]>(n);
        views_[i] = requests_[i].request(item);
      }
    }
  }

  [[nodiscard]] std::size_t size() const noexcept { return views_.size(); }
  [[nodiscard]] qx::ByteView operator[](std::size_t i) const noexcept { return views_[i]; }
  [[nodiscard]] bool missing(std::size_t i) const noexcept { return !missing_.empty() && missing_[i]; }

 private:
  py::tuple items_;
  std::vector<qx::ByteView> views_;
  std::vector<bool> missing_;
  std::unique_ptr<BufferRequest[]> requests_;
};

// ---------------------------------------------------------------------------------------------------------------
// Keys

// The bytes of a key text, viewed in place: a str's UTF-8 form, or a bytes-like object.
class KeyText {
 public:
  explicit KeyText(PyObject* object) {
    if (PyUnicode_Check(object)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(object, &size);
      if (text == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
        // The codec's error would hold the whole key text (.object) and show a character of it.
        PyErr_Clear();
        throw py::value_error(
            "a str key text must have a UTF-8 form, and this one holds a lone surrogate (U+D800..U+DFFF); pass "
            "the key text as bytes");
      }
      view_ = {text, static_cast<std::size_t>(size)};
      return;
    }
    const qx::ByteView bytes = bytes_.emplace(object, "a key text").view();
    view_ = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  [[nodiscard]] std::string_view view() const noexcept { return view_; }

 private:
  std::optional<Bytes> bytes_;
  std::string_view view_;
};

// The C++ rule for key texts, whichever version of qx::Key::text is linked: the key ends at its first zero byte,
// a zero byte with more after it is refused unless `until_zero` says that is meant, and the part used is at
// most 56 bytes, refused at once (Error code 1) rather than when the key is first used.
qx::Key key_from_text(std::string_view text, bool until_zero) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos && zero + 1 < text.size() && !until_zero) {
    throw py::value_error(
        "the key text has a zero byte before its end, where the key would end; pass it as "
        "Key.text(key_text, until_zero=True) if that is meant");
  }
  const std::string_view used = text.substr(0, zero);
  if (used.size() > qx::kMaxKeyLength) {
    throw qx::Error(static_cast<int>(qx::errc::key_too_long),
                    "key text of " + std::to_string(used.size()) + " bytes is longer than the limit of 56");
  }
  return qx::Key::text(used);
}

// A Key as Python sees it: pickling it puts the key text in the pickle, so it pickles only when made to.
struct PyKey {
  qx::Key key;
  bool picklable = false;
};

// A key from a str (UTF-8 key text), a bytes-like key text, or a Key.
qx::Key key_of(const py::handle& key) {
  if (py::isinstance<PyKey>(key)) return key.cast<const PyKey&>().key;
  if (!PyUnicode_Check(key.ptr()) && PyObject_CheckBuffer(key.ptr()) == 0) {
    throw py::type_error("a key is a str, a bytes-like key text or a qxenvelope.Key, not '" + type_name(key.ptr()) +
                         "'");
  }
  return key_from_text(KeyText(key.ptr()).view(), false);
}

// Equal when of the same kind with the same key text; the texts are compared in constant time (as to their
// contents: the length shows).
bool same_key(const qx::Key& a, const qx::Key& b) {
  if (a.is_unkeyed() || b.is_unkeyed()) return a.is_unkeyed() == b.is_unkeyed();
  const auto view_of = [](std::string_view text) {
    // Views of the keys' own memory, so that no copy of a key text is left behind.
    return py::reinterpret_steal<py::object>(
        PyMemoryView_FromMemory(const_cast<char*>(text.data()), static_cast<Py_ssize_t>(text.size()), PyBUF_READ));
  };
  const py::object left = view_of(a.key_text());
  const py::object right = view_of(b.key_text());
  if (!left || !right) throw py::error_already_set();
  // Kept for the life of the process: a static py::object would be released after the interpreter is gone.
  static const py::handle compare_digest = py::object(py::module_::import("hmac").attr("compare_digest")).release();
  const bool equal = compare_digest(left, right).cast<bool>();
  left.attr("release")();
  right.attr("release")();
  return equal;
}

// What a pickle of a key holds: whether it is unkeyed, and the key text (which ends at its first zero byte).
py::tuple key_state(const qx::Key& key) {
  const std::string_view text = key.key_text();
  return py::make_tuple(key.is_unkeyed(), py::bytes(text.data(), text.size()));
}

qx::Key key_from_state(const py::tuple& state) {
  if (state.size() != 2 || !PyBool_Check(state[0].ptr()) || !PyBytes_Check(state[1].ptr())) {
    throw py::value_error("not the pickled state of a qxenvelope key");
  }
  if (state[0].cast<bool>()) return qx::Key::unkeyed();
  const qx::ByteView text = bytes_view(state[1].ptr());
  return key_from_text({reinterpret_cast<const char*>(text.data()), text.size()}, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Sessions, sealing and opening

// A Session as Python sees it. The key is kept for pickling; the schedule is shared by the copies with_pickling
// makes.
struct PySession {
  qx::Key key;
  std::shared_ptr<const qx::Session> session;
  bool picklable = false;
};

PySession make_session(const qx::Key& key, bool picklable) {
  return {key, std::make_shared<const qx::Session>(key), picklable};
}

// Work on fewer bytes than this keeps the GIL. Handing the GIL over between threads costs more than opening a
// 1 KiB envelope (measured: four threads releasing it around each 1 KiB open ran at 0.4 of one thread, and at
// 0.9 when they kept it); from about 8 KiB on, releasing it lets threads overlap.
constexpr std::size_t kReleaseGilFrom = 8192;

// Runs `work`, without the GIL when `release`; a qx::Error it throws is raised as qxenvelope.Error with the GIL.
template <class Work>
auto run_released(bool release, Doing doing, Work&& work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  std::optional<qx::Error> failure;
  {
    std::optional<py::gil_scoped_release> unlocked;
    if (release) unlocked.emplace();
    try {
      result.emplace(work());
    } catch (const qx::Error& e) {
      failure.emplace(e);
    }
  }
  if (failure) raise(*failure, doing);
  return std::move(*result);
}

// A new bytes object of `size` bytes for the C++ code to fill; nobody else sees it until it is returned.
py::bytes new_bytes(std::size_t size) {
  PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(object);
}

qx::MutableByteView writable(const py::handle& bytes) {
  return {reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr())),
          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

py::bytes seal_with(const qx::Session& session, PyObject* data, bool checksum, bool compress) {
  const Bytes input(data, "data");
  // Compressing takes microseconds even for a few bytes.
  const bool release = compress || input.view().size() >= kReleaseGilFrom;
  const std::vector<std::uint8_t> envelope = run_released(release, Doing::sealing, [&] {
    return session.seal(input.view(), {.checksum = checksum, .compress = compress});
  });
  return {reinterpret_cast<const char*>(envelope.data()), envelope.size()};
}

// Opens straight into the bytes object returned, so the data is never copied nor left behind in C++ memory.
py::bytes open_with(const qx::Session& session, PyObject* envelope, bool text) {
  const Bytes input(envelope, "the envelope");
  const qx::OpenOptions options{.text = text};
  const std::size_t size = qx::opened_size(input.view(), options);
  py::bytes data = new_bytes(size);
  run_released(size >= kReleaseGilFrom, Doing::opening,
               [&] { return session.open_into(input.view(), writable(data), options); });
  return data;
}

// A column to open, as open_many takes it: each result allocated at its announced size under the GIL for the C++
// code to open into with the GIL released once (a None item has none). on_error="raise" raises at the first
// failure, "none" gives None for it.
struct ColumnToOpen {
  bool raise_first;
  qx::OpenOptions options;
  Column column;
  std::vector<py::bytes> data;
  std::vector<qx::MutableByteView> targets;
  std::size_t total = 0;  // bytes in all: whether releasing the GIL pays

  ColumnToOpen(const py::handle& envelopes, const std::string& on_error, bool text)
      : raise_first(raises_first(on_error)),
        options{.text = text},
        column(envelopes.ptr(), !raise_first),
        data(column.size()),
        targets(column.size()) {
    for (std::size_t i = 0; i < column.size(); ++i) {
      if (column.missing(i)) continue;
      const std::size_t size = qx::opened_size(column[i], options);
      total += size;
      data[i] = new_bytes(size);
      targets[i] = writable(data[i]);
    }
  }

  [[nodiscard]] std::size_t size() const noexcept { return column.size(); }

  // Before a column that failed is dropped: the data of its first `opened` items goes with it, wiped first.
  void wipe_first(std::size_t opened) const noexcept {
    for (std::size_t i = 0; i < opened; ++i) qx::secure_wipe(targets[i].data(), targets[i].size());
  }

 private:
  static bool raises_first(const std::string& on_error) {
    if (on_error != "raise" && on_error != "none") throw py::value_error("on_error is 'raise' or 'none'");
    return on_error == "raise";
  }
};

// Opens a column: a failed envelope raises, or gives None with on_error="none", as a None item does.
py::list open_many(const qx::Session& session, const py::handle& envelopes, const std::string& on_error, bool text) {
  ColumnToOpen work(envelopes, on_error, text);
  const std::size_t n = work.size();

  // A failed envelope's target is left without data by open_into; its slot becomes None or the call raises.
  std::vector<bool> failed(n);
  std::optional<qx::Error> failure;
  std::size_t opened = 0;
  {
    std::optional<py::gil_scoped_release> unlocked;
    if (work.total >= kReleaseGilFrom) unlocked.emplace();
    if (work.raise_first) {
      // The throwing form, for its message naming the fault in the case at hand.
      try {
        for (; opened < n; ++opened) {
          static_cast<void>(session.open_into(work.column[opened], work.targets[opened], work.options));
        }
      } catch (const qx::Error& e) {
        failure.emplace(e);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (work.column.missing(i)) continue;
        std::error_code ec;
        static_cast<void>(session.open_into(work.column[i], work.targets[i], work.options, ec));
        failed[i] = static_cast<bool>(ec);
      }
    }
  }
  if (failure) {
    work.wipe_first(opened);
    raise(*failure, Doing::opening, "envelope " + std::to_string(opened) + " of the column: ");
  }
  py::list out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (work.column.missing(i) || failed[i]) {
      out[i] = py::none();
    } else {
      out[i] = std::move(work.data[i]);
    }
  }
  return out;
}

// Session.open and Session.seal as CPython methods of their own: pybind11's general dispatcher (overloads,
// argument casters, keyword matching, a type lookup for self) cost some 0.15 us a call, a sixth of opening 1 KiB;
// these take the arguments as CPython hands them over.

// The Session of `self`, which the method descriptor has checked is a Session (a final class): read straight from
// the instance, since a py::cast looks the C++ type up in a hash table on every call.
const PySession& session_of(PyObject* self) {
  const py::detail::value_and_holder held = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  const auto* session = held.value_ptr<PySession>();
  if (session == nullptr || !held.holder_constructed()) {
    throw py::type_error("this qxenvelope.Session was never initialised (made without calling Session(key))");
  }
  return *session;
}

// The arguments of a method(first, *, flag=False, ...) call.
template <std::size_t Flags>
struct Call {
  PyObject* first = nullptr;
  std::array<bool, Flags> flags{};
};

template <std::size_t Flags>
Call<Flags> parse(const char* method, const char* first, const std::array<const char*, Flags>& flags,
                  PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs > 1) {
    throw py::type_error(std::string(method) + "() takes one positional argument, " + first +
                         "; the others are keyword-only");
  }
  Call<Flags> call;
  if (nargs == 1) call.first = args[0];
  std::array<bool, Flags> given{};
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, i));
    if (name == nullptr) throw py::error_already_set();
    PyObject* value = args[nargs + i];
    if (call.first == nullptr && std::strcmp(name, first) == 0) {
      call.first = value;
      continue;
    }
    std::size_t flag = 0;
    while (flag < Flags && (given[flag] || std::strcmp(name, flags[flag]) != 0)) ++flag;
    if (flag == Flags) {
      throw py::type_error(std::string(method) + "() got an unexpected or repeated keyword argument '" + name + "'");
    }
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) throw py::error_already_set();
    given[flag] = true;
    call.flags[flag] = truth != 0;
  }
  if (call.first == nullptr) throw py::type_error(std::string(method) + "() missing its argument, " + first);
  return call;
}

PyObject* session_open(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  try {
    const auto call = parse<1>("Session.open", "envelope", {"text"}, args, nargs, kwnames);
    return open_with(*session_of(self).session, call.first, call.flags[0]).release().ptr();
  } catch (...) {
    return set_python_error(Doing::opening);
  }
}

PyObject* session_seal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  try {
    const auto call = parse<2>("Session.seal", "data", {"checksum", "compress"}, args, nargs, kwnames);
    return seal_with(*session_of(self).session, call.first, call.flags[0], call.flags[1]).release().ptr();
  } catch (...) {
    return set_python_error(Doing::sealing);
  }
}

template <auto Function>
constexpr PyCFunction method_of() {
  // The documented way to store a METH_FASTCALL | METH_KEYWORDS function in a PyMethodDef.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

PyMethodDef g_session_methods[] = {
    {"open", method_of<session_open>(), METH_FASTCALL | METH_KEYWORDS,
     "open($self, /, envelope, *, text=False)\n--\n\n"
     "The data of an envelope (with text=True one zero byte appended), as bytes.\n"
     "Raises MalformedEnvelope or WrongKeyOrDamaged (both qxenvelope.Error)."},
    {"seal", method_of<session_seal>(), METH_FASTCALL | METH_KEYWORDS,
     "seal($self, /, data, *, checksum=False, compress=False)\n--\n\n"
     "The envelope of data (at most 51200 bytes), as bytes."},
};

// ---------------------------------------------------------------------------------------------------------------
// Key rings

// qxenvelope.CannotTellWhichKey: several keys of a ring could have written the envelope and nothing in it says
// which (no checksum, and a body that is not compressed or that several keys inflate).
PyObject* g_cannot_tell = nullptr;

// A KeyRing as Python sees it: it never pickles (it would carry every key text in clear).
struct PyKeyRing {
  std::shared_ptr<const qx::KeyRing> ring;
};

PyKeyRing make_ring(const py::handle& keys) {
  std::vector<qx::Key> list;
  for (const py::handle key : py::iter(keys)) list.push_back(key_of(key));
  if (list.empty()) throw py::value_error("a KeyRing needs at least one key");
  return {std::make_shared<const qx::KeyRing>(list)};
}

// Raises what a ring's non-throwing form reported: CannotTellWhichKey, or the envelope's own error.
[[noreturn]] void raise_ring_failure(const std::error_code& ec, const std::string& context = {}) {
  if (ec.category() == qx::key_ring_category()) {
    py::object error = py::handle(g_cannot_tell)(context + ec.message());
    error.attr("code") = -1;
    PyErr_SetObject(g_cannot_tell, error.ptr());
    throw py::error_already_set();
  }
  if (ec.category() != qx::envelope_category()) throw std::system_error(ec);
  raise(qx::Error(ec.value()), Doing::opening, context);
}

// (data, index of the key that opened it): opened straight into the bytes returned.
py::tuple ring_open(const qx::KeyRing& ring, PyObject* envelope, bool text) {
  const Bytes input(envelope, "the envelope");
  const qx::OpenOptions options{.text = text};
  const std::size_t size = qx::opened_size(input.view(), options);
  py::bytes data = new_bytes(size);
  std::error_code ec;
  qx::RingMatch match;
  {
    std::optional<py::gil_scoped_release> unlocked;
    if (size >= kReleaseGilFrom) unlocked.emplace();
    match = ring.open_into(input.view(), writable(data), options, ec);
  }
  if (ec) raise_ring_failure(ec);
  return py::make_tuple(std::move(data), match.key);
}

// (index, rule) of the key that opens the envelope; the data is wiped at once.
py::tuple ring_check(const qx::KeyRing& ring, PyObject* envelope) {
  const Bytes input(envelope, "the envelope");
  std::error_code ec;
  const qx::RingMatch match = ring.check(input.view(), ec);
  if (ec) raise_ring_failure(ec);
  return py::make_tuple(match.key, qx::attribution_name(match.attribution));
}

// A column opened as Session.open_many does, each result (data, index of the key) or None.
py::list ring_open_many(const qx::KeyRing& ring, const py::handle& envelopes, const std::string& on_error, bool text) {
  ColumnToOpen work(envelopes, on_error, text);
  const std::size_t n = work.size();
  std::vector<std::size_t> keys(n);
  std::vector<std::error_code> failures(n);
  std::size_t opened = 0;
  {
    std::optional<py::gil_scoped_release> unlocked;
    if (work.total >= kReleaseGilFrom) unlocked.emplace();
    for (; opened < n; ++opened) {
      if (work.column.missing(opened)) continue;
      keys[opened] = ring.open_into(work.column[opened], work.targets[opened], work.options, failures[opened]).key;
      if (failures[opened] && work.raise_first) break;
    }
  }
  if (work.raise_first && opened < n) {
    work.wipe_first(opened);
    raise_ring_failure(failures[opened], "envelope " + std::to_string(opened) + " of the column: ");
  }
  py::list out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (work.column.missing(i) || failures[i]) {
      out[i] = py::none();
    } else {
      out[i] = py::make_tuple(std::move(work.data[i]), keys[i]);
    }
  }
  return out;
}

void define_key_ring(py::module_& m) {
  g_cannot_tell = PyErr_NewExceptionWithDoc(
      "qxenvelope._qxenvelope.CannotTellWhichKey",
      "More than one key of the ring could have written the envelope and nothing in it says which: no checksum,\n"
      "and a body that is not compressed or that several keys inflate. It is never opened with a guess. .code is\n"
      "-1, which is no error code of the component.",
      g_error, nullptr);
  if (g_cannot_tell == nullptr) throw py::error_already_set();
  m.attr("CannotTellWhichKey") = py::reinterpret_steal<py::object>(g_cannot_tell);

  py::class_<PyKeyRing>(
      m, "KeyRing", py::is_final(),
      "Several keys, each scheduled once, for archives written under several keys. An envelope with a checksum is\n"
      "opened by the key whose checksum verifies (another verifying too: about 2**-32), the key that last opened\n"
      "one tried first; a compressed one without a checksum by the only key that inflates it; one with neither\n"
      "only by a ring of one key. Anything else raises CannotTellWhichKey. Safe to share between threads; never\n"
      "pickled, since it would carry every key text in clear.")
      .def(py::init([](const py::handle& keys) { return make_ring(keys); }), py::arg("keys"))
      .def("__len__", [](const PyKeyRing& r) { return r.ring->size(); })
      .def(
          "open",
          [](const PyKeyRing& r, const py::handle& envelope, bool text) {
            return ring_open(*r.ring, envelope.ptr(), text);
          },
          py::arg("envelope"), py::kw_only(), py::arg("text") = false,
          "(data, index): the data of an envelope and the index of the key that opened it.")
      .def(
          "check", [](const PyKeyRing& r, const py::handle& envelope) { return ring_check(*r.ring, envelope.ptr()); },
          py::arg("envelope"),
          "(index, rule): which key opens the envelope and what decided it ('checksum', 'only inflater',\n"
          "'only key'), without giving the data.")
      .def(
          "open_many",
          [](const PyKeyRing& r, const py::handle& envelopes, const std::string& on_error, bool text) {
            return ring_open_many(*r.ring, envelopes, on_error, text);
          },
          py::arg("envelopes"), py::kw_only(), py::arg("on_error") = "raise", py::arg("text") = false,
          "Opens a column as Session.open_many does; each result is (data, index of the key), or None for a\n"
          "failed envelope or a None item with on_error='none'.")
      .def("__repr__",
           [](const PyKeyRing& r) {
             return "<qxenvelope.KeyRing: " + std::to_string(r.ring->size()) + " keys, key texts hidden>";
           })
      .def("__reduce__", [](const PyKeyRing&) -> py::object {
        throw py::type_error("a qxenvelope.KeyRing is never pickled: it would carry every key text in clear");
      });
}

// ---------------------------------------------------------------------------------------------------------------
// The module

constexpr const char* kPickleNote =
    " It refuses to be pickled unless made picklable, since a pickle holds the key text in clear.";

std::string envelope_info_repr(const qx::EnvelopeInfo& i) {
  const auto flag = [](bool b) { return b ? "True" : "False"; };
  return "EnvelopeInfo(envelope_length=" + std::to_string(i.envelope_length) +
         ", header_complete=" + flag(i.header_complete) + ", magic_ok=" + flag(i.magic_ok) +
         ", version=" + std::to_string(i.version) + ", data_length=" + std::to_string(i.data_length) +
         ", checksum=" + std::to_string(i.checksum) + ", marker=" + std::to_string(i.marker) +
         ", body_length=" + std::to_string(i.body_length) + ", structure_code=" + std::to_string(i.structure_code) +
         ")";
}

void define_module(py::module_& m) {
  m.doc() = "Reads and writes QX envelopes byte for byte as the legacy TBlowfish component did.";
  // The module keeps the class; a static py::exception would let go of it after the interpreter is gone.
  const py::exception<qx::Error> error(m, "Error");
  g_error = error.ptr();
  error.attr("__doc__") =
      "A failure of the component, with its error code (0..12) in .code. Opening raises the subclasses\n"
      "MalformedEnvelope and WrongKeyOrDamaged for the two usual kinds of failure.";
  g_malformed = PyErr_NewExceptionWithDoc(
      "qxenvelope._qxenvelope.MalformedEnvelope",
      "The envelope's structure is not readable (codes 4 bad length fields, 5 no magic, 6 too long, 7 version\n"
      "below 5), whatever the key: not an envelope, truncated, or damaged in its header.",
      g_error, nullptr);
  if (g_malformed == nullptr) throw py::error_already_set();
  m.attr("MalformedEnvelope") = py::reinterpret_steal<py::object>(g_malformed);
  g_wrong_key = PyErr_NewExceptionWithDoc(
      "qxenvelope._qxenvelope.WrongKeyOrDamaged",
      "The envelope is well formed but does not open with this key (codes 8 checksum mismatch, 12 decompression\n"
      "failed): the key is wrong, or the body is damaged. An envelope without checksum or compression opens to\n"
      "meaningless data under a wrong key instead.",
      g_error, nullptr);
  if (g_wrong_key == nullptr) throw py::error_already_set();
  m.attr("WrongKeyOrDamaged") = py::reinterpret_steal<py::object>(g_wrong_key);
  // A qx::Error from anywhere else (making a key or session) is a plain qxenvelope.Error.
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qx::Error& e) {
      set_error(e, Doing::keying);
    }
  });

  py::class_<PyKey> key(m, "Key", py::is_final(),
                        (std::string("How envelopes are keyed: a key text, the factory default, or unkeyed. Keys "
                                     "compare equal by kind and key text, are not hashable, and their repr never "
                                     "shows the key text.") +
                         kPickleNote)
                            .c_str());
  key.def_static(
         "text",
         [](const py::handle& text, bool until_zero, bool picklable) {
           return PyKey{key_from_text(KeyText(text.ptr()).view(), until_zero), picklable};
         },
         py::arg("key_text"), py::kw_only(), py::arg("until_zero") = false, py::arg("picklable") = false,
         "A key text (str as UTF-8, or bytes-like) of at most 56 bytes. The key ends at a zero byte: one with more\n"
         "text after it is refused (ValueError) unless until_zero=True, which keeps what comes before it.\n"
         "picklable=True lets the key be pickled, key text and all, in clear.")
      .def_static(
          "default",
          [](bool picklable) {
            return PyKey{qx::Key::factory_default(), picklable};
          },
          py::kw_only(), py::arg("picklable") = false, "The component's factory default key text.")
      .def_static(
          "unkeyed",
          [](bool picklable) {
            return PyKey{qx::Key::unkeyed(), picklable};
          },
          py::kw_only(), py::arg("picklable") = false, "The all-zero key state of a component never given a key.")
      .def_property_readonly("is_unkeyed", [](const PyKey& k) { return k.key.is_unkeyed(); })
      .def_property_readonly(
          "picklable", [](const PyKey& k) { return k.picklable; },
          "Whether pickle, and so Dask or multiprocessing, may carry this key (in clear).")
      .def(
          "with_pickling",
          [](const PyKey& k) {
            return PyKey{k.key, true};
          },
          "This key, allowed to be pickled: the pickle holds the key text in clear.")
      .def("__eq__",
           [](const PyKey& a, const py::handle& b) -> py::object {
             if (!py::isinstance<PyKey>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(same_key(a.key, b.cast<const PyKey&>().key));
           })
      .def("__repr__",
           [](const PyKey& k) {
             return std::string("<qxenvelope.Key: ") + (k.key.is_unkeyed() ? "unkeyed" : "key text hidden") +
                    (k.picklable ? ", picklable>" : ">");
           })
      // Immutable: a copy is the same key, and copying never goes through pickle.
      .def("__copy__", [](const py::object& self) { return self; })
      .def("__deepcopy__", [](const py::object& self, const py::handle& /*memo*/) { return self; })
      .def(py::pickle(
          [](const PyKey& k) {
            if (!k.picklable) {
              throw py::type_error(
                  "a qxenvelope.Key pickles its key text in clear, so it pickles only when made with "
                  "Key.text(..., picklable=True) or key.with_pickling()");
            }
            return key_state(k.key);
          },
          [](const py::tuple& state) {
            return PyKey{key_from_state(state), true};
          }));
  // A hash of the key text would be one more thing that tells keys apart; equal keys are found with ==.
  key.attr("__hash__") = py::none();

  py::class_<PySession> session(
      m, "Session", py::is_final(),
      (std::string("A key scheduled once for many envelopes; safe to share between threads.") + kPickleNote +
       " A picklable session pickles as its key, so process pools and distributed workers rebuild it (and run the "
       "key schedule once each).")
          .c_str());
  session
      .def(py::init([](const py::handle& key, bool picklable) { return make_session(key_of(key), picklable); }),
           py::arg("key"), py::kw_only(), py::arg("picklable") = false)
      .def(
          "open_many",
          [](const PySession& s, const py::handle& envelopes, const std::string& on_error, bool text) {
            return open_many(*s.session, envelopes, on_error, text);
          },
          py::arg("envelopes"), py::kw_only(), py::arg("on_error") = "raise", py::arg("text") = false,
          "Opens a column (an iterable) of envelopes in C++. With on_error='raise' the first failure raises and\n"
          "a None item is a TypeError; with on_error='none' a failed envelope, or a None item, gives None.\n"
          "text=True appends one zero byte to each result, as open does.")
      .def_property_readonly(
          "picklable", [](const PySession& s) { return s.picklable; },
          "Whether pickle, and so Dask or multiprocessing, may carry this session (as its key "
          "text, in clear).")
      .def(
          "with_pickling",
          [](const PySession& s) {
            return PySession{s.key, s.session, true};
          },
          "This session, allowed to be pickled: the pickle holds the key text in clear.")
      .def("__repr__",
           [](const PySession& s) {
             return std::string("<qxenvelope.Session: ") + (s.key.is_unkeyed() ? "unkeyed" : "key text hidden") +
                    (s.picklable ? ", picklable>" : ">");
           })
      .def("__copy__", [](const py::object& self) { return self; })
      .def("__deepcopy__", [](const py::object& self, const py::handle& /*memo*/) { return self; })
      .def(py::pickle(
          [](const PySession& s) {
            if (!s.picklable) {
              throw py::type_error(
                  "a qxenvelope.Session pickles as its key text, in clear, so it pickles only when made with "
                  "Session(key, picklable=True) or session.with_pickling()");
            }
            return key_state(s.key);
          },
          [](const py::tuple& state) { return make_session(key_from_state(state), true); }));
  for (PyMethodDef& method : g_session_methods) {
    PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(session.ptr()), &method);
    if (descriptor == nullptr) throw py::error_already_set();
    session.attr(method.ml_name) = py::reinterpret_steal<py::object>(descriptor);
  }

  m.def(
      "seal",
      [](const py::handle& data, const py::handle& key, bool checksum, bool compress) {
        const qx::Session session(key_of(key));
        return seal_with(session, data.ptr(), checksum, compress);
      },
      py::arg("data"), py::arg("key"), py::kw_only(), py::arg("checksum") = false, py::arg("compress") = false,
      "The envelope of data, keyed for this call alone (a Session keys once for many).");
  m.def(
      "open",
      [](const py::handle& envelope, const py::handle& key, bool text) {
        const qx::Session session(key_of(key));
        return open_with(session, envelope.ptr(), text);
      },
      py::arg("envelope"), py::arg("key"), py::kw_only(), py::arg("text") = false,
      "The data of an envelope, keyed for this call alone.");

  py::class_<qx::EnvelopeInfo>(m, "EnvelopeInfo", py::is_final(),
                               "What the header of an envelope says, read without a key.")
      .def_readonly("envelope_length", &qx::EnvelopeInfo::envelope_length)
      .def_readonly("header_complete", &qx::EnvelopeInfo::header_complete)
      .def_readonly("magic_ok", &qx::EnvelopeInfo::magic_ok)
      .def_readonly("version", &qx::EnvelopeInfo::version)
      .def_readonly("data_length", &qx::EnvelopeInfo::data_length)
      .def_readonly("checksum", &qx::EnvelopeInfo::checksum)
      .def_readonly("marker", &qx::EnvelopeInfo::marker)
      .def_readonly("body_length", &qx::EnvelopeInfo::body_length)
      .def_readonly("structure_code", &qx::EnvelopeInfo::structure_code)
      .def_property_readonly("structure_ok", &qx::EnvelopeInfo::structure_ok)
      .def_property_readonly("has_checksum", &qx::EnvelopeInfo::has_checksum)
      .def_property_readonly("compressed", &qx::EnvelopeInfo::compressed)
      .def("__repr__", &envelope_info_repr);
  m.def(
      "inspect", [](const py::handle& envelope) { return qx::inspect(Bytes(envelope.ptr(), "the envelope").view()); },
      py::arg("envelope"), "The header fields of an envelope and whether its structure is readable.");
  define_key_ring(m);
  m.attr("__version__") = std::string(qx::version());
}

}  // namespace

// The module's entry point, as PYBIND11_MODULE writes it, with a check first: pybind11 2.10 keeps one state per
// process, and importing into a subinterpreter hangs in it.
extern "C" PYBIND11_EXPORT PyObject* PyInit__qxenvelope();
extern "C" PYBIND11_EXPORT PyObject* PyInit__qxenvelope() {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError,
                    "qxenvelope cannot be imported in a subinterpreter (pybind11 keeps one state per process); "
                    "import it in the main interpreter");
    return nullptr;
  }
  PYBIND11_CHECK_PYTHON_VERSION
  PYBIND11_ENSURE_INTERNALS_READY
  static py::module_::module_def definition;
  auto m = py::module_::create_extension_module("_qxenvelope", nullptr, &definition);
  try {
    define_module(m);
    return m.ptr();
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
}
