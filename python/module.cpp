// The Python binding: qxenvelope's modern API over the buffer protocol, with the GIL released while it works.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <qxenvelope/qx.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

// A read-only view of any bytes-like object (bytes, bytearray, memoryview, numpy uint8 arrays), without a copy.
// bytes, the usual case, is read in place: a buffer request costs as much as opening a small envelope.
class Bytes {
 public:
  explicit Bytes(const py::handle& object) {
    if (PyBytes_Check(object.ptr())) {
      view_ = {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(object.ptr())),
               static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr()))};
      return;
    }
    if (PyUnicode_Check(object.ptr())) throw py::type_error("expected a bytes-like object, not str");
    if (PyObject_GetBuffer(object.ptr(), &buffer_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    held_ = true;
    view_ = {static_cast<const std::uint8_t*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
  }
  ~Bytes() {
    if (held_) PyBuffer_Release(&buffer_);
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  [[nodiscard]] qx::ByteView view() const noexcept { return view_; }

 private:
  qx::ByteView view_;
  Py_buffer buffer_{};
  bool held_ = false;
};

// A key from a str (UTF-8 key text), a bytes-like key text, or a Key.
qx::Key key_of(const py::handle& key) {
  if (py::isinstance<qx::Key>(key)) return key.cast<qx::Key>();
  if (PyUnicode_Check(key.ptr())) return qx::Key::text(key.cast<std::string>());
  const Bytes bytes(key);
  const qx::ByteView v = bytes.view();
  return qx::Key::text(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

py::bytes to_bytes(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// qxenvelope.Error, raised with the code and the C++ API's message.
PyObject* g_error = nullptr;

[[noreturn]] void raise(const qx::Error& e) {
  py::object error = py::reinterpret_borrow<py::object>(g_error)(e.what());
  error.attr("code") = e.code();
  PyErr_SetObject(g_error, error.ptr());
  throw py::error_already_set();
}

// Work on fewer bytes than this keeps the GIL. Handing the GIL over between threads costs more than opening a
// 1 KiB envelope (measured: four threads releasing it around each 1 KiB open ran at 0.4 of one thread, and at
// 0.9 when they kept it); from about 8 KiB on, releasing it lets threads overlap.
constexpr std::size_t kReleaseGilFrom = 8192;

// Runs `work`, without the GIL when `release`; a qx::Error it throws is raised as qxenvelope.Error with the GIL.
template <class Work>
auto run_released(bool release, Work&& work) -> decltype(work()) {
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
  if (failure) raise(*failure);
  return std::move(*result);
}

py::bytes seal_with(const qx::Session& session, const py::handle& data, bool checksum, bool compress) {
  const Bytes input(data);
  // Compressing takes microseconds even for a few bytes.
  const bool release = compress || input.view().size() >= kReleaseGilFrom;
  const std::vector<std::uint8_t> envelope =
      run_released(release, [&] { return session.seal(input.view(), {.checksum = checksum, .compress = compress}); });
  return to_bytes(envelope.data(), envelope.size());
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

// Opens straight into the bytes object returned, so the data is never copied nor left behind in C++ memory.
py::bytes open_with(const qx::Session& session, const py::handle& envelope, bool text) {
  const Bytes input(envelope);
  const qx::OpenOptions options{.text = text};
  const std::size_t size = qx::opened_size(input.view(), options);
  py::bytes data = new_bytes(size);
  run_released(size >= kReleaseGilFrom, [&] { return session.open_into(input.view(), writable(data), options); });
  return data;
}

// The envelopes of a column as views, valid for one call. The items are held by a tuple of our own, since
// another thread may change the caller's list while the GIL is released; items that are not bytes are held
// by their buffer requests.
class Column {
 public:
  explicit Column(const py::handle& envelopes)
      : items_(py::reinterpret_steal<py::tuple>(PySequence_Tuple(envelopes.ptr()))) {
    if (!items_) throw py::error_already_set();
    views_.reserve(items_.size());
    for (const py::handle item : items_) {
      if (PyBytes_Check(item.ptr())) {
        views_.emplace_back(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(item.ptr())),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(item.ptr())));
      } else {
        views_.push_back(hold(item));
      }
    }
  }
  ~Column() {
    for (Py_buffer& buffer : buffers_) PyBuffer_Release(&buffer);
  }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return views_.size(); }
  [[nodiscard]] qx::ByteView operator[](std::size_t i) const noexcept { return views_[i]; }

 private:
  qx::ByteView hold(const py::handle& item) {
    if (PyUnicode_Check(item.ptr())) throw py::type_error("expected bytes-like envelopes, not str");
    // Room for every item at the first one, so that held buffers never move.
    if (buffers_.capacity() == 0) buffers_.reserve(items_.size());
    Py_buffer buffer{};
    if (PyObject_GetBuffer(item.ptr(), &buffer, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    buffers_.push_back(buffer);
    return {static_cast<const std::uint8_t*>(buffer.buf), static_cast<std::size_t>(buffer.len)};
  }

  py::tuple items_;
  std::vector<qx::ByteView> views_;
  std::vector<Py_buffer> buffers_;
};

// Opens a column: each result is allocated at its announced size under the GIL, then the whole column is opened
// into them with the GIL released once; a failed one raises, or gives None with on_error="none".
py::list open_many(const qx::Session& session, const py::handle& envelopes, const std::string& on_error) {
  if (on_error != "raise" && on_error != "none") throw py::value_error("on_error is 'raise' or 'none'");
  const bool raise_first = on_error == "raise";
  const Column column(envelopes);
  const std::size_t n = column.size();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (list == nullptr) throw py::error_already_set();
  auto out = py::reinterpret_steal<py::list>(list);
  std::vector<qx::MutableByteView> targets(n);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t size = qx::opened_size(column[i]);
    total += size;
    py::bytes data = new_bytes(size);
    targets[i] = writable(data);
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), data.release().ptr());
  }

  // A failed envelope's target is left without data by open_into; its slot becomes None or the call raises.
  std::vector<bool> failed(raise_first ? 0 : n);
  std::optional<qx::Error> failure;
  std::size_t opened = 0;
  {
    std::optional<py::gil_scoped_release> unlocked;
    if (total >= kReleaseGilFrom) unlocked.emplace();
    if (raise_first) {
      try {
        for (; opened < n; ++opened) static_cast<void>(session.open_into(column[opened], targets[opened]));
      } catch (const qx::Error& e) {
        failure.emplace(e);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        std::error_code ec;
        static_cast<void>(session.open_into(column[i], targets[i], {}, ec));
        failed[i] = static_cast<bool>(ec);
      }
    }
  }
  if (failure) {
    // The column is dropped; the data already opened into it goes with it, wiped first.
    for (std::size_t i = 0; i < opened; ++i) qx::secure_wipe(targets[i].data(), targets[i].size());
    raise(*failure);
  }
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (failed[i]) PyList_SetItem(list, static_cast<Py_ssize_t>(i), py::none().release().ptr());
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_qxenvelope, m) {
  m.doc() = "Reads and writes QX envelopes byte for byte as the legacy TBlowfish component did.";
  static py::exception<qx::Error> error(m, "Error");
  g_error = error.ptr();

  py::class_<qx::Key>(m, "Key", "How envelopes are keyed: a key text, the factory default, or unkeyed.")
      .def_static(
          "text", [](const py::handle& t) { return key_of(t); }, py::arg("key_text"),
          "A key text (str as UTF-8, or bytes-like); it ends at its first zero byte, at most 56 bytes.")
      .def_static("default", &qx::Key::factory_default, "The component's factory default key text.")
      .def_static("unkeyed", &qx::Key::unkeyed, "The all-zero key state of a component never given a key.")
      .def_property_readonly("is_unkeyed", &qx::Key::is_unkeyed)
      .def(py::pickle(
          [](const qx::Key& k) { return py::make_tuple(k.is_unkeyed(), py::bytes(std::string(k.key_text()))); },
          [](const py::tuple& t) {
            return t[0].cast<bool>() ? qx::Key::unkeyed() : qx::Key::text(t[1].cast<std::string>());
          }));

  struct PySession {
    qx::Key key;
    qx::Session session;
    explicit PySession(const qx::Key& k) : key(k), session(k) {}
  };
  py::class_<PySession>(m, "Session",
                        "A key scheduled once for many envelopes; safe to share between threads. It pickles as its\n"
                        "key, so process pools and distributed workers rebuild it (and run the key schedule once\n"
                        "each).")
      .def(py::init([](const py::handle& key) {
             try {
               return std::make_unique<PySession>(key_of(key));
             } catch (const qx::Error& e) {
               raise(e);
             }
           }),
           py::arg("key"))
      .def(
          "seal",
          [](const PySession& s, const py::handle& data, bool checksum, bool compress) {
            return seal_with(s.session, data, checksum, compress);
          },
          py::arg("data"), py::kw_only(), py::arg("checksum") = false, py::arg("compress") = false,
          "The envelope of data (at most 51200 bytes).")
      .def(
          "open", [](const PySession& s, const py::handle& env, bool text) { return open_with(s.session, env, text); },
          py::arg("envelope"), py::kw_only(), py::arg("text") = false,
          "The data of an envelope (with text=True one zero byte appended).")
      .def(
          "open_many",
          [](const PySession& s, const py::iterable& envs, const std::string& on_error) {
            return open_many(s.session, envs, on_error);
          },
          py::arg("envelopes"), py::kw_only(), py::arg("on_error") = "raise",
          "Opens a column of envelopes in C++; on_error='none' gives None for those that fail.")
      .def(py::pickle([](const PySession& s) { return py::make_tuple(py::cast(s.key)); },
                      [](const py::tuple& t) { return std::make_unique<PySession>(t[0].cast<qx::Key>()); }));

  m.def(
      "seal",
      [](const py::handle& data, const py::handle& key, bool checksum, bool compress) {
        std::unique_ptr<qx::Session> session;
        try {
          session = std::make_unique<qx::Session>(key_of(key));
        } catch (const qx::Error& e) {
          raise(e);
        }
        return seal_with(*session, data, checksum, compress);
      },
      py::arg("data"), py::arg("key"), py::kw_only(), py::arg("checksum") = false, py::arg("compress") = false,
      "The envelope of data, keyed for this call alone (a Session keys once for many).");
  m.def(
      "open",
      [](const py::handle& envelope, const py::handle& key, bool text) {
        std::unique_ptr<qx::Session> session;
        try {
          session = std::make_unique<qx::Session>(key_of(key));
        } catch (const qx::Error& e) {
          raise(e);
        }
        return open_with(*session, envelope, text);
      },
      py::arg("envelope"), py::arg("key"), py::kw_only(), py::arg("text") = false, "The data of an envelope.");

  py::class_<qx::EnvelopeInfo>(m, "EnvelopeInfo", "What the header of an envelope says, read without a key.")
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
      .def_property_readonly("compressed", &qx::EnvelopeInfo::compressed);
  m.def(
      "inspect", [](const py::handle& envelope) { return qx::inspect(Bytes(envelope).view()); }, py::arg("envelope"),
      "The header fields of an envelope and whether its structure is readable.");
  m.attr("__version__") = std::string(qx::version());
}
