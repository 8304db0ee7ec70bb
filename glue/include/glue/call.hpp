// Calls through the vectorcall protocol: no argument tuple, no keyword dict, no bound method.
//
//     glue::call(Epg, glue::kw<"start", "end", "title">, start, stop, title);
//     glue::call_method(broker, "get"_id, key);                      // broker.get(key)
//     glue::call_method(repository, "find_by_sn"_id, glue::kw<"sn">, serial_number);
//
// With `kw<...>`, the last arguments, one per name, are passed by those names. Arguments are
// Python objects (borrowed for the call) or C++ values, converted as pybind11 converts them.
// The result is a new reference; a Python error raised by the callee is thrown as
// py::error_already_set. GIL: held by the caller throughout.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "glue/names.hpp"

namespace glue {

namespace py = pybind11;

// Keyword names of one call site: one interned tuple, made on first use, never released.
template <detail::fixed_string... Names>
struct keywords {
  static PyObject* names() {
    static PyObject* const tuple = [] {
      PyObject* made = PyTuple_New(sizeof...(Names));
      if (made == nullptr) throw py::error_already_set();
      Py_ssize_t at = 0;
      ((PyTuple_SET_ITEM(made, at++, detail::interned<Names>().inc_ref().ptr())), ...);
      return made;
    }();
    return tuple;
  }
  static constexpr std::size_t count = sizeof...(Names);
};

template <detail::fixed_string... Names>
inline constexpr keywords<Names...> kw{};

namespace detail {

template <class T>
struct is_keywords : std::false_type {};
template <fixed_string... Names>
struct is_keywords<keywords<Names...>> : std::true_type {};

template <class T>
py::object as_object(T&& value) {
  if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
    return py::reinterpret_borrow<py::object>(value);
  } else {
    return py::cast(std::forward<T>(value));
  }
}

// The result of a vectorcall as an owned object; throws when it is null.
py::object checked(PyObject* result);

// Slot 0 stays free for the callee (PY_VECTORCALL_ARGUMENTS_OFFSET).
template <class... Args>
py::object vectorcall(py::handle callable, PyObject* kwnames, Args&&... args) {
  py::object held[] = {py::object(), as_object(std::forward<Args>(args))...};
  PyObject* arguments[sizeof...(Args) + 1];
  for (std::size_t i = 0; i <= sizeof...(Args); ++i) arguments[i] = held[i].ptr();
  std::size_t positional = sizeof...(Args) - (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
  return checked(PyObject_Vectorcall(callable.ptr(), arguments + 1,
                                     positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

template <class... Args>
py::object vectorcall_method(py::handle self, py::handle name, PyObject* kwnames, Args&&... args) {
  py::object held[] = {py::reinterpret_borrow<py::object>(self),
                       as_object(std::forward<Args>(args))...};
  PyObject* arguments[sizeof...(Args) + 1];
  for (std::size_t i = 0; i <= sizeof...(Args); ++i) arguments[i] = held[i].ptr();
  std::size_t positional = 1 + sizeof...(Args) - (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
  return checked(PyObject_VectorcallMethod(name.ptr(), arguments, positional, kwnames));
}

template <class... Args>
inline constexpr bool no_keywords = !(is_keywords<std::decay_t<Args>>::value || ...);

}  // namespace detail

// `callable(*args)`.
template <class... Args>
  requires detail::no_keywords<Args...>
py::object call(py::handle callable, Args&&... args) {
  return detail::vectorcall(callable, nullptr, std::forward<Args>(args)...);
}

// `callable(*positional, name=value, ...)`: the last `keywords::count` arguments by name.
template <detail::fixed_string... Names, class... Args>
py::object call(py::handle callable, keywords<Names...>, Args&&... args) {
  static_assert(sizeof...(Args) >= sizeof...(Names), "a value for every keyword");
  return detail::vectorcall(callable, keywords<Names...>::names(), std::forward<Args>(args)...);
}

// `self.<name>(*args)`, without making the bound method.
template <class... Args>
  requires detail::no_keywords<Args...>
py::object call_method(py::handle self, py::handle name, Args&&... args) {
  return detail::vectorcall_method(self, name, nullptr, std::forward<Args>(args)...);
}

// `self.<name>(*positional, name=value, ...)`.
template <detail::fixed_string... Names, class... Args>
py::object call_method(py::handle self, py::handle name, keywords<Names...>, Args&&... args) {
  static_assert(sizeof...(Args) >= sizeof...(Names), "a value for every keyword");
  return detail::vectorcall_method(self, name, keywords<Names...>::names(),
                                   std::forward<Args>(args)...);
}

// `bool(value)`, as an `if` tests it.
inline bool truthy(py::handle value) {
  int outcome = PyObject_IsTrue(value.ptr());
  if (outcome < 0) throw py::error_already_set();
  return outcome == 1;
}

// `getattr(obj, name)` for an interned name; AttributeError as Python raises it.
inline py::object getattr(py::handle obj, py::handle name) {
  return detail::checked(PyObject_GetAttr(obj.ptr(), name.ptr()));
}

// `obj.name` (an interned name) read straight from the instance's __dict__ when the type
// keeps the default attribute lookup and neither it nor a base defines `name`, which is what
// the lookup would then read; any other case takes the full lookup. For records whose type
// has a `__getattr__` hook (pydantic models), this skips the hook's extra steps.
py::object instance_value(py::handle obj, py::handle name);

}  // namespace glue
