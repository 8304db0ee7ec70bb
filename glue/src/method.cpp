/*
 * Builds Python function objects over C++ functions, with two ways to run a call. make_method
 * packs the parameters, both call targets and the names into one object. method_vectorcall then
 * tries bind_fast, which lays the arguments out one per parameter, and hands them to the fast
 * target. When they do not fit that way, or there is no fast target, the function held as slow
 * gets the call unchanged and reports any misfit. The getters answer introspection from the stored
 * fields, building the signature only on request.
 */
#include "glue/method.hpp"

#include <cstddef>
#include <string>

#include <structmember.h>

#include "glue/errors.hpp"
#include "glue/names.hpp"
#include "glue/scope.hpp"

namespace glue::detail {

namespace {

// Sizes the slot array on the stack of method_vectorcall, so make_method must turn the fast path
// off above it: 12 parameters still fit, 13 go to the slow function.
constexpr std::size_t kMaxFastParameters = 12;

// names[i] belongs to parameters[i]; bind_fast indexes both with one counter, so they must keep
// equal length and order.
struct Binding {
  std::vector<Parameter> parameters;
  std::vector<py::object> names;  // interned, one per parameter
  FastCall fast;
  py::object slow;
  py::object doc;       // null: the slow function's
  std::string unbound;  // how pybind11 begins a report of a call that does not fit

  // Looks at destroy and not invoke, because make_method clears invoke for long parameter lists
  // while the function is still owned here.
  ~Binding() {
    if (fast.destroy != nullptr) fast.destroy(fast.function);
  }
};

// PyObject_New runs no constructors and leaves these fields unset, so a new field needs a value in
// make_method and, if it owns something, a release in method_dealloc.
struct MethodObject {
  PyObject_HEAD vectorcallfunc vectorcall;
  PyObject* dict;
  PyObject* name;
  PyObject* qualname;
  PyObject* module_name;
  PyObject* signature;  // made when first asked for
  Binding* binding;
  bool bind_instance;
  bool abstract;
};

MethodObject* as_method(PyObject* self) {
  return reinterpret_cast<MethodObject*>(self);
}

// Binds the arguments to the parameters without converting anything; false when the call
// does not fit simply (the slow path then decides and words any error).
bool bind_fast(const Binding& b, PyObject* const* args, std::size_t nargs, PyObject* kwnames,
               PyObject** slots) {
  const std::size_t count = b.names.size();
  if (nargs > count) return false;
  // Slots hold borrowed references: the caller keeps the arguments alive, the binding the
  // defaults.
  for (std::size_t i = 0; i < count; ++i) slots[i] = i < nargs ? args[i] : nullptr;
  if (kwnames != nullptr) {
    const Py_ssize_t given = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < given; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      std::size_t at = count;
      // The search starts at nargs, so a keyword naming a parameter already filled by position
      // finds no match and the fast path gives up. Comparing pointers is enough for interned keys;
      // the text comparison below covers the others.
      for (std::size_t i = nargs; i < count; ++i) {
        if (b.names[i].ptr() == key) {
          at = i;
          break;
        }
      }
      if (at == count) {
        for (std::size_t i = nargs; i < count; ++i) {
          int equal = PyUnicode_Compare(b.names[i].ptr(), key);
          if (equal == -1 && PyErr_Occurred()) PyErr_Clear();
          if (equal == 0) {
            at = i;
            break;
          }
        }
      }
      if (at == count || slots[at] != nullptr) return false;
      // Keyword values follow the positional ones in args. For parameters a, b, c called as f(1,
      // c=3, b=2), nargs is 1, so c takes args[1] into slot 2 and b takes args[2] into slot 1.
      slots[at] = args[nargs + static_cast<std::size_t>(k)];
    }
  }
  for (std::size_t i = nargs; i < count; ++i) {
    if (slots[i] != nullptr) continue;
    if (!b.parameters[i].default_value) return false;
    slots[i] = b.parameters[i].default_value.ptr();
  }
  return true;
}

// pybind11 ends its report of a call that does not fit with the values passed; they may
// hold a password, so that part goes.
void drop_argument_echo(const Binding& b) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  // Taking the error clears Python's indicator, so a TypeError that does not start with the
  // expected report must be put back with restore.
  py::error_already_set error;
  std::string text = py::str(error.value());
  if (text.rfind(b.unbound, 0) != 0) {
    error.restore();
    return;
  }
  py::str message(text.substr(0, text.find("\n\nInvoked with:")));
  PyErr_SetObject(PyExc_TypeError, message.ptr());
}

PyObject* method_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                            PyObject* kwnames) {
  const Binding& b = *as_method(self)->binding;
  const std::size_t nargs = PyVectorcall_NARGS(nargsf);
  if (b.fast.invoke != nullptr) {
    PyObject* slots[kMaxFastParameters];
    // Once the arguments fit, the fast result is final: an error from invoke is returned as it is,
    // without running the slow function as well.
    if (bind_fast(b, args, nargs, kwnames, slots)) return b.fast.invoke(b.fast.function, slots);
  }
  PyObject* result = PyObject_Vectorcall(b.slow.ptr(), args, nargsf, kwnames);
  if (result == nullptr) drop_argument_echo(b);
  return result;
}

// The descriptor hook: lookup on an instance can give a bound method, while lookup on the class
// gives the function itself.
PyObject* method_get(PyObject* self, PyObject* instance, PyObject*) {
  if (!as_method(self)->bind_instance || instance == nullptr || instance == Py_None) {
    return Py_NewRef(self);
  }
  return PyMethod_New(self, instance);
}

void method_dealloc(PyObject* self) {
  MethodObject* m = as_method(self);
  // The type is read before the memory goes and released last, since an instance of a heap type
  // holds a reference to its type.
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(m->dict);
  Py_CLEAR(m->name);
  Py_CLEAR(m->qualname);
  Py_CLEAR(m->module_name);
  Py_CLEAR(m->signature);
  delete m->binding;
  PyObject_Free(self);
  Py_DECREF(type);
}

PyObject* method_repr(PyObject* self) {
  return PyUnicode_FromFormat("<function %U>", as_method(self)->qualname);
}

// Writes "/" after the last parameter of kind 0 and a bare "*" before the first of kind 3, unless
// a kind 2 parameter already brought a star. So a (kind 0), b=1 (kind 1) and c (kind 3) give "(a,
// /, b=1, *, c)".
std::string text_signature(const Binding& b) {
  std::string text = "(";
  bool star_written = false;
  for (std::size_t i = 0; i < b.parameters.size(); ++i) {
    const Parameter& p = b.parameters[i];
    if (i > 0) text += ", ";
    if (p.kind == 3 && !star_written) {
      text += "*, ";
      star_written = true;
    }
    if (p.kind == 2) {
      text += "*";
      star_written = true;
    }
    if (p.kind == 4) text += "**";
    text += p.name;
    if (p.default_value) {
      text.push_back('=');
      text.append(py::repr(p.default_value).cast<std::string>());
    }
    if (p.kind == 0 && (i + 1 == b.parameters.size() || b.parameters[i + 1].kind != 0)) {
      text += ", /";
    }
  }
  return text + ")";
}

PyObject* get_text_signature(PyObject* self, void*) {
  try {
    return py::str(text_signature(*as_method(self)->binding)).release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
    return nullptr;
  }
}

// inspect.Signature of the parameters, made on first use (inspect is imported then, never
// while a module loads).
PyObject* get_signature(PyObject* self, void*) {
  MethodObject* m = as_method(self);
  if (m->signature == nullptr) {
    try {
      py::object Parameter = imported("inspect", "Parameter");
      // Listed in the order of the kind numbers, 0 to 4, since p.kind indexes the array unchecked.
      py::object kinds[] = {Parameter.attr("POSITIONAL_ONLY"),
                            Parameter.attr("POSITIONAL_OR_KEYWORD"),
                            Parameter.attr("VAR_POSITIONAL"), Parameter.attr("KEYWORD_ONLY"),
                            Parameter.attr("VAR_KEYWORD")};
      py::list parameters;
      for (const auto& p : m->binding->parameters) {
        py::object kind = kinds[p.kind];
        parameters.append(p.default_value
                              ? Parameter(p.name, kind, py::arg("default") = p.default_value)
                              : Parameter(p.name, kind));
      }
      // Stored only once complete, so a failed attempt leaves it null and the next request tries
      // again.
      m->signature = imported("inspect", "Signature")(parameters).release().ptr();
    } catch (py::error_already_set& error) {
      error.restore();
      return nullptr;
    }
  }
  return Py_NewRef(m->signature);
}

PyObject* get_doc(PyObject* self, void*) {
  const Binding& b = *as_method(self)->binding;
  if (b.doc) return Py_NewRef(b.doc.ptr());
  return PyObject_GetAttrString(b.slow.ptr(), "__doc__");
}

PyObject* get_abstract(PyObject* self, void*) {
  return PyBool_FromLong(as_method(self)->abstract);
}

PyObject* get_name(PyObject* self, void*) {
  return Py_NewRef(as_method(self)->name);
}
PyObject* get_qualname(PyObject* self, void*) {
  return Py_NewRef(as_method(self)->qualname);
}
PyObject* get_module(PyObject* self, void*) {
  return Py_NewRef(as_method(self)->module_name);
}

PyGetSetDef method_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__isabstractmethod__", get_abstract, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec takes the vectorcall and dict offsets from members with these names.
PyMemberDef method_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET,
     static_cast<Py_ssize_t>(offsetof(MethodObject, vectorcall)), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, static_cast<Py_ssize_t>(offsetof(MethodObject, dict)), READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject* method_type() {
  static PyTypeObject* const type = [] {
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(method_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(method_repr)},
        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
        {Py_tp_descr_get, reinterpret_cast<void*>(method_get)},
        {Py_tp_getset, method_getset},
        {Py_tp_members, method_members},
        {0, nullptr},
    };
    PyType_Spec spec = {
        "vantix.qel.aaa.function",
        sizeof(MethodObject),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
            Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        slots,
    };
    PyObject* made = PyType_FromSpec(&spec);
    if (made == nullptr) throw py::error_already_set();
    return reinterpret_cast<PyTypeObject*>(made);
  }();
  return type;
}

}  // namespace

py::object make_method(MethodSpec spec) {
  auto binding = std::make_unique<Binding>();
  binding->parameters = std::move(spec.parameters);
  // Reads the binding's list, as spec.parameters was moved from above.
  for (const auto& p : binding->parameters)
    binding->names.push_back(glue::interned(p.name.c_str()));
  binding->fast = spec.fast;
  if (binding->parameters.size() > kMaxFastParameters) {
    binding->fast.invoke = nullptr;  // still destroyed with the binding
  }
  binding->slow = std::move(spec.slow);
  if (spec.doc != nullptr) binding->doc = py::str(spec.doc);
  binding->unbound = spec.reported + "(): incompatible function arguments";

  PyTypeObject* type = method_type();
  MethodObject* m = PyObject_New(MethodObject, type);
  if (m == nullptr) throw py::error_already_set();
  m->vectorcall = method_vectorcall;
  m->dict = nullptr;
  m->name = glue::interned(spec.name.c_str()).release().ptr();
  m->qualname = py::str(spec.qualname).release().ptr();
  m->module_name = spec.module_name.release().ptr();
  m->signature = nullptr;
  // Up to here the unique_ptr frees the binding if a step throws; from here method_dealloc does.
  m->binding = binding.release();
  m->bind_instance = spec.bind_instance;
  m->abstract = spec.abstract;
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(m));
}

}  // namespace glue::detail
