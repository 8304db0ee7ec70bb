// Integration.load: the one place where a provider record becomes an integration object.
#include "integration.hpp"

#include <stdexcept>
#include <vector>

namespace aaa::integration {

namespace {

// Which record keys a row reads, in reading order, and the client keyword each feeds.
enum class Arguments {
  kTarvo,      // token = secret, url_base = host
  kHostToken,  // host = host, token = secret
  kHostIp,     // host = host, ip = the signing-in client's address
  kHost,       // host = host
  kDrevo,      // host = host, secret = secret
  kRadius,     // host, secret, port, and nasip when the record has the key
};

struct Row {
  const char* type;  // member of IntegrationTypes
  const char* client;
  const char* integration;
  Arguments arguments;
};

// In the order in which records are matched. TARVO_LEGACY has no row.
constexpr Row kRows[] = {
    {"TARVO_PPPOE_PLANO_VENDA", "TarvoWebAgent", "TarvoPPOEPlanoVenda", Arguments::kTarvo},
    {"TARVO_CENTRAL_PLANO_VENDA", "TarvoWebAgent", "TarvoCentralPlanoVenda", Arguments::kTarvo},
    {"TARVO_CENTRAL_PLANO_AVULSO", "TarvoWebAgent", "TarvoCentralPlanoAvulsoStandalone",
     Arguments::kTarvo},
    {"TARVO_PPPOE_PLANO_VENDA_RESTRICT", "TarvoWebAgent", "TarvoPPOEPlanoVendaRestrict",
     Arguments::kTarvo},
    {"TARVO_PPPOE_SERVICOS_ADICIONAIS", "TarvoWebAgent", "TarvoPPOEServicosAdicionais",
     Arguments::kTarvo},
    {"TARVO_CENTRAL_SERVICOS_ADICIONAIS", "TarvoWebAgent", "TarvoCentralServicosAdicionais",
     Arguments::kTarvo},
    {"HALVEX", "HalvexWebAgent", "Halvex", Arguments::kHostToken},
    {"API", "WebAgent", "APIIntegration", Arguments::kHostIp},
    {"VOK_CENTRAL", "VokWebAgent", "VokCentralIntegration", Arguments::kHostToken},
    {"INTEGRATOR", "IntegratorWebAgent", "Integrator", Arguments::kHostToken},
    {"INTEGRATOR_CENTRAL", "IntegratorWebAgent", "IntegratorCentral", Arguments::kHostToken},
    {"PLEXA", "PlexaWebAgent", "PlexaIntegration", Arguments::kHostToken},
    {"BRIMO", "BrimoWebAgent", "BrimoCentralIntegration", Arguments::kHostToken},
    {"SALVI", "SalviWebAgent", "SalviIntegration", Arguments::kHost},
    {"FOSK", "FoskClient", "FoskIntegration", Arguments::kHostToken},
    {"MURN", "MurnWebAgent", "MurnIntegration", Arguments::kHostToken},
    {"DREVO", "DrevoLink", "DrevoIntegration", Arguments::kDrevo},
    {"RADIUS", "RadiusClient", "Radius", Arguments::kRadius},
};

constexpr const char* kDefaultNasIp = "127.0.0.1";

// The table's names as interned texts, made on the first call and kept.
struct RowNames {
  py::str type;
  py::str client;
  py::str integration;
};

const std::vector<RowNames>& row_names() {
  static const auto* names = [] {
    auto* made = new std::vector<RowNames>();
    for (const Row& row : kRows) {
      made->push_back(
          {glue::interned(row.type), glue::interned(row.client), glue::interned(row.integration)});
    }
    return made;
  }();
  return *names;
}

py::object read(py::handle provider, py::handle key) {
  return glue::detail::checked(PyObject_GetItem(provider.ptr(), key.ptr()));
}

// The client for the row, its keyword arguments read from the record in the row's order.
py::object make_client(Arguments arguments, py::handle client, py::handle provider,
                       py::handle host_ip) {
  switch (arguments) {
    case Arguments::kTarvo: {
      py::object token = read(provider, "secret"_id);
      py::object url_base = read(provider, "host"_id);
      return glue::call(client, glue::kw<"token", "url_base">, token, url_base);
    }
    case Arguments::kHostToken: {
      py::object host = read(provider, "host"_id);
      py::object token = read(provider, "secret"_id);
      return glue::call(client, glue::kw<"host", "token">, host, token);
    }
    case Arguments::kHostIp:
      return glue::call(client, glue::kw<"host", "ip">, read(provider, "host"_id), host_ip);
    case Arguments::kHost:
      return glue::call(client, glue::kw<"host">, read(provider, "host"_id));
    case Arguments::kDrevo: {
      py::object host = read(provider, "host"_id);
      py::object secret = read(provider, "secret"_id);
      return glue::call(client, glue::kw<"host", "secret">, host, secret);
    }
    case Arguments::kRadius: {
      py::object host = read(provider, "host"_id);
      py::object secret = read(provider, "secret"_id);
      py::object port = read(provider, "port"_id);
      // Presence of the key decides, not its value.
      int has_nasip = PySequence_Contains(provider.ptr(), "nasip"_id.ptr());
      if (has_nasip < 0) throw py::error_already_set();
      py::object nasip = has_nasip ? read(provider, "nasip"_id) : py::str(kDefaultNasIp);
      return glue::call(client, glue::kw<"host", "secret", "port", "nasip">, host, secret, port,
                        nasip);
    }
  }
  throw std::logic_error("unknown argument kind");
}

bool equal(py::handle left, py::handle right) {
  PyObject* outcome = PyObject_RichCompare(left.ptr(), right.ptr(), Py_EQ);
  return glue::truthy(glue::detail::checked(outcome));
}

// The first row whose member equals `type`, by a dict from member value to row, or -1 when
// none does; -2 when the table cannot be read this way (a member that is not a plain text,
// or a table class that is not a plain class). The dict is made again whenever the table
// class changes (its version tag moves on any change of its attributes), as the
// interpreter's own attribute caches are.
long row_by_table(py::handle types, py::handle type) {
#if PY_VERSION_HEX >= 0x030C0000
  static PyObject* table = nullptr;  // a class, kept with its dict
  static unsigned int version = 0;
  static PyObject* rows = nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(types.ptr());
  if (!PyType_CheckExact(types.ptr()) || Py_TYPE(types.ptr()) != &PyType_Type ||
      !PyUnstable_Type_AssignVersionTag(cls)) {
    return -2;
  }
  if (types.ptr() != table || cls->tp_version_tag != version) {
    const auto& names = row_names();
    py::dict made;
    for (std::size_t i = 0; i < names.size(); ++i) {
      py::object member = glue::getattr(types, names[i].type);
      if (!PyUnicode_CheckExact(member.ptr())) return -2;
      if (!made.contains(member)) made[member] = py::int_(i);
    }
    Py_XDECREF(table);
    Py_XDECREF(rows);
    table = types.inc_ref().ptr();
    rows = made.release().ptr();
    version = cls->tp_version_tag;
  }
  PyObject* row = PyDict_GetItemWithError(rows, type.ptr());
  if (row == nullptr) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return -1;
  }
  return PyLong_AsLong(row);
#else
  (void)types;
  (void)type;
  return -2;
#endif
}

py::object build(std::size_t row, py::handle provider, py::handle host_ip) {
  const auto& names = row_names();
  py::object client =
      make_client(kRows[row].arguments, scope[names[row].client], provider, host_ip);
  return glue::call(scope[names[row].integration], client);
}

[[noreturn]] void refuse(py::handle provider) {
  glue::raise_value_error("no integration for the provider type " +
                          py::repr(read(provider, "type"_id)).cast<std::string>());
}

// A fresh client and integration object for the record's type; nothing is kept. The type
// is read again for every row; from a plain dict holding a plain text, a second read gives
// the same object and comparing two plain texts runs no code, so it is read once and found
// in the table at once.
py::object load(py::object provider, py::object host_ip) {
  py::object types = scope["IntegrationTypes"_id];
  py::object type = read(provider, "type"_id);
  const bool plain = PyDict_CheckExact(provider.ptr()) && PyUnicode_CheckExact(type.ptr());
  if (plain) {
    long row = row_by_table(types, type);
    if (row >= 0) return build(static_cast<std::size_t>(row), provider, host_ip);
    if (row == -1) refuse(provider);
  }
  const auto& names = row_names();
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (i > 0 && !plain) type = read(provider, "type"_id);
    py::object member = glue::getattr(types, names[i].type);
    bool same = plain && PyUnicode_CheckExact(member.ptr())
                    ? PyUnicode_Compare(type.ptr(), member.ptr()) == 0
                    : equal(type, member);
    if (same) return build(i, provider, host_ip);
  }
  refuse(provider);
}

}  // namespace

void define_integration(py::module_ m) {
  glue::ClassBuilder(m, "Integration").def_static("load", load, "provider"_a, "host_ip"_a).finish();
}

}  // namespace aaa::integration
