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
class Bytes {
 public:
  explicit Bytes(const py::handle& object) {
    if (PyUnicode_Check(object.ptr())) throw py::type_error("expected a bytes-like object, not str");
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  }
  ~Bytes() { PyBuffer_Release(&view_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  [[nodiscard]] qx::ByteView view() const noexcept {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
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

// Runs `work` without the GIL; a qx::Error it throws is raised as qxenvelope.Error once the GIL is back.
template <class Work>
auto without_gil(Work&& work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  std::optional<qx::Error> failure;
  {
    const py::gil_scoped_release unlocked;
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
  const std::vector<std::uint8_t> envelope =
      without_gil([&] { return session.seal(input.view(), {.checksum = checksum, .compress = compress}); });
  return to_bytes(envelope.data(), envelope.size());
}

py::bytes open_with(const qx::Session& session, const py::handle& envelope, bool text) {
  const Bytes input(envelope);
  const qx::SecureBytes data = without_gil([&] { return session.open(input.view(), {.text = text}); });
  return to_bytes(data.data(), data.size());
}

// Opens a column: the envelopes are taken as views, opened in C++ without the GIL, and returned as a list;
// a failed one raises, or gives None with on_error="none".
py::list open_many(const qx::Session& session, const py::iterable& envelopes, const std::string& on_error) {
  if (on_error != "raise" && on_error != "none") throw py::value_error("on_error is 'raise' or 'none'");
  const bool raise_first = on_error == "raise";
  std::vector<std::unique_ptr<Bytes>> inputs;
  for (const py::handle item : envelopes) inputs.push_back(std::make_unique<Bytes>(item));
  const std::vector<std::optional<qx::SecureBytes>> results = without_gil([&] {
    std::vector<std::optional<qx::SecureBytes>> opened(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      try {
        opened[i] = session.open(inputs[i]->view());
      } catch (const qx::Error&) {
        if (raise_first) throw;
      }
    }
    return opened;
  });
  py::list out;
  for (const auto& data : results) {
    if (data) {
      out.append(to_bytes(data->data(), data->size()));
    } else {
      out.append(py::none());
    }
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
